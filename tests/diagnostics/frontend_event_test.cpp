/*
 * Feeds page events as JSON to the frontend intake and checks the records that reach the journal.
 * An event is first read into typed fields, then reduced to a record of short, classified values;
 * values that aren't known events are refused before anything is written. The tests also cover
 * page text that must not get through, keys of the wrong type and the budget that failure events
 * share.
 */
#include "diagnostics/frontend_event.h"

#include <gtest/gtest.h>

#include <string>

#include "journal_fixture.h"

namespace {

using diagnostics::record_frontend_event;
using diagnostics_testing::TestJournal;

// The fields of a record without its envelope.
base::Json own_fields(base::Json record) {
  // Works on its own copy, so the caller's record keeps its envelope.
  for (const char* key : {"ts", "launch_id", "seq", "kind", "component"}) record.erase(key);
  return record;
}

TEST(FrontendIntake, ValuesThatAreNotEventsOfAKnownKindWriteNothing) {
  // The kind has to match exactly: a capital letter, a trailing space or an unknown word is
  // refused, as is a valid event wrapped in an array.
  const base::Json cases[] = {
      nullptr,
      5,
      "error",
      base::Json::array({{{"kind", "error"}}}),
      base::Json::object(),
      {{"kind", 5}},
      {{"kind", "Error"}},
      {{"kind", "warning"}, {"message", "x"}},
      {{"kind", "ready "}},
  };
  TestJournal journal;
  for (const auto& value : cases) EXPECT_FALSE(record_frontend_event(*journal.store, value)) << value.dump();
  EXPECT_TRUE(journal.lines().empty());
  // Refused values don't use up the failure budget either, since no count was started.
  EXPECT_TRUE(journal.store->writer.rate_counts.empty());
}

TEST(FrontendIntake, EachKindBecomesOneClassifiedRecord) {
  // `fields` is the whole expected record apart from its envelope, so a field too many fails the
  // case just as a missing one does.
  struct Case {
    base::Json event;
    const char* kind;
    base::Json fields;
  };
  // URLs shrink to their last path segment without query or fragment: `assets/entry-4f2a.js?v=2`
  // becomes `entry-4f2a.js`. Message, stack, path and user agent are left out. An absent name,
  // reason type or file reads "none" and an absent line or column 0, while `code` appears only
  // when given. A resource error keeps the tag in lower case and whether its source was non-empty,
  // not the address.
  const Case cases[] = {
      {{{"kind", "ready"}, {"entry", "ovapp://localhost/assets/entry-4f2a.js?v=2"}, {"ua", "Mozilla/5.0"},
        {"path", "/chats/42"}, {"scripts", 3}},
       "frontend.ready",
       {{"entry", "entry-4f2a.js"}, {"scripts", 3}}},
      {{{"kind", "error"}, {"is_error", true}, {"name", "TypeError"}, {"message", "x is undefined"},
        {"stack", "TypeError: x\n at f (ovapp://localhost/a.js:1:2)"}, {"code", 42}, {"path", "/"},
        {"filename", "ovapp://localhost/assets/route-home.js#l"}, {"line", 10}, {"col", 4}},
       "frontend.error",
       {{"is_error", true}, {"name", "TypeError"}, {"reason_type", "none"}, {"code", 42},
        {"file", "route-home.js"}, {"line", 10}, {"col", 4}}},
      {{{"kind", "error"}, {"is_error", true}, {"reason_type", "String"}, {"message", "boom"}, {"name", "Error"}},
       "frontend.error",
       {{"is_error", true}, {"name", "Error"}, {"reason_type", "String"}, {"file", "none"}, {"line", 0}, {"col", 0}}},
      {{{"kind", "unhandled_rejection"}, {"is_error", false}, {"reason_type", "undefined"}, {"path", "/"}},
       "frontend.unhandled_rejection",
       {{"is_error", false}, {"name", "none"}, {"reason_type", "undefined"}}},
      {{{"kind", "unhandled_rejection"}, {"is_error", true}, {"name", "AbortError"}, {"code", 2.5}},
       "frontend.unhandled_rejection",
       {{"is_error", true}, {"name", "AbortError"}, {"reason_type", "none"}, {"code", 2.5}}},
      {{{"kind", "resource_error"}, {"tag", "IMG"}, {"src", "ovapp://localhost/avatar/jane.png"}, {"path", "/"}},
       "frontend.resource_error",
       {{"tag", "img"}, {"has_src", true}}},
      {{{"kind", "resource_error"}, {"tag", "LINK"}, {"src", ""}}, "frontend.resource_error",
       {{"tag", "link"}, {"has_src", false}}},
  };
  for (const auto& c : cases) {
    // A new journal for each case keeps its record the only one, and the shared failure budget
    // untouched.
    TestJournal journal;
    ASSERT_TRUE(record_frontend_event(*journal.store, c.event)) << c.event.dump();
    auto records = journal.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["kind"], c.kind);
    EXPECT_EQ(records[0]["component"], "frontend");
    EXPECT_EQ(own_fields(records[0]), c.fields) << c.event.dump();
  }
}

TEST(FrontendIntake, NoTextOfThePageReachesTheJournal) {
  TestJournal journal;
  const std::string page_text = "secret-words";
  // Each event carries the marker text in several keys, including those that are recorded. An
  // entry URL ending in a slash has no file name to keep, and names or tags with spaces don't pass
  // as identifiers, so they come out as "other", which is distinct from the "none" of an absent
  // value.
  const base::Json events[] = {
      {{"kind", "ready"}, {"entry", "https://" + page_text + ".example/" + page_text + "/"},
       {"ua", page_text}, {"path", "/" + page_text}},
      {{"kind", "error"}, {"is_error", true}, {"name", "Name with " + page_text}, {"message", page_text},
       {"stack", page_text + "\n at " + page_text}, {"filename", "data:text/javascript," + page_text + "()"},
       {"path", "/" + page_text}},
      {{"kind", "unhandled_rejection"}, {"reason_type", page_text + " type"}, {"message", page_text},
       {"stack", page_text}},
      {{"kind", "resource_error"}, {"tag", page_text + " tag"}, {"src", "https://" + page_text + ".example/x.png"},
       {"path", "/" + page_text}},
  };
  for (const auto& event : events) EXPECT_TRUE(record_frontend_event(*journal.store, event));
  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 4u);
  // Searches for just the first part of the marker, so a shortened piece of it would be caught
  // too.
  for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  auto records = journal.records();
  EXPECT_EQ(records[0]["entry"], "other");
  EXPECT_EQ(records[1]["name"], "other");
  EXPECT_EQ(records[1]["file"], "other");
  EXPECT_EQ(records[2]["reason_type"], "other");
  EXPECT_EQ(records[3]["tag"], "other");
}

TEST(FrontendIntake, KeysOfTheWrongTypeReadAsMissing) {
  // Nothing is converted: the string "true" doesn't count as true, "12" isn't a line number, 3.5
  // isn't a whole column and a text code isn't a number. The event itself is still accepted,
  // because its kind is valid.
  base::Json event = {{"kind", "error"},   {"is_error", "true"}, {"name", 7},         {"code", "ENOENT"},
                      {"line", "12"},      {"col", 3.5},         {"filename", false}, {"reason_type", nullptr}};
  auto read = diagnostics::read_frontend_event(event);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_error);
  EXPECT_EQ(read->name, "");
  // An unreadable code stays empty rather than becoming 0, so the record below has no `code` field
  // at all, while line and column fall back to 0.
  EXPECT_FALSE(read->code);
  EXPECT_FALSE(read->line);
  EXPECT_FALSE(read->col);

  TestJournal journal;
  ASSERT_TRUE(record_frontend_event(*journal.store, event));
  EXPECT_EQ(own_fields(journal.records()[0]),
            (base::Json{{"is_error", false}, {"name", "none"}, {"reason_type", "none"}, {"file", "none"},
                        {"line", 0}, {"col", 0}}));

  TestJournal ready;
  ASSERT_TRUE(record_frontend_event(*ready.store, {{"kind", "ready"}, {"scripts", -2}, {"entry", 4}}));
  // 18446744073709551615 is the largest unsigned 64-bit value and doesn't fit a signed one. It is
  // recorded as 0, like the negative count before it, instead of wrapping to -1.
  ASSERT_TRUE(record_frontend_event(*ready.store, {{"kind", "ready"}, {"scripts", 18446744073709551615ULL}}));
  EXPECT_EQ(own_fields(ready.records()[0]), (base::Json{{"entry", "none"}, {"scripts", 0}}));
  EXPECT_EQ(ready.records()[1]["scripts"], 0);
}

TEST(FrontendIntake, FailuresShareALaunchBudgetOf60AndReadyHasNone) {
  TestJournal journal;
  const char* kinds[] = {"error", "unhandled_rejection", "resource_error"};
  // The three kinds take turns, 20 events each, so reaching the limit at 60 shows that they draw
  // on one count.
  for (int i = 0; i < 60; ++i) {
    EXPECT_TRUE(record_frontend_event(*journal.store, {{"kind", kinds[i % 3]}})) << i;
  }
  // The first refusal writes the rate-limit marker; the second, of another kind, writes nothing.
  EXPECT_FALSE(record_frontend_event(*journal.store, {{"kind", "error"}}));
  EXPECT_FALSE(record_frontend_event(*journal.store, {{"kind", "resource_error"}}));
  // Seventy is more than the failure budget, and that budget is already spent, so `ready` events
  // passing here depend on neither.
  for (int i = 0; i < 70; ++i) EXPECT_TRUE(record_frontend_event(*journal.store, {{"kind", "ready"}})) << i;

  auto records = journal.records();
  // 60 failures, one marker and 70 ready events make 131 records, with the marker at index 60,
  // right after the last accepted failure.
  ASSERT_EQ(records.size(), 60u + 1u + 70u);
  EXPECT_EQ(records[60]["kind"], "diagnostics.rate_limited");
  EXPECT_EQ(records[60]["source"], "frontend");
  EXPECT_EQ(records[60]["limit"], 60);
  int markers = 0;
  // The comparison adds 1 for a marker and 0 for any other record.
  for (const auto& record : records) markers += record["kind"] == "diagnostics.rate_limited";
  EXPECT_EQ(markers, 1);
  EXPECT_EQ(records.back()["kind"], "frontend.ready");
  // Both refused events count as dropped, including the one that caused the marker.
  EXPECT_EQ(journal.store->writer.dropped, 2u);
}

}  // namespace
