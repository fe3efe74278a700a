// The note's checks and cuts, its two JSON shapes, and the toast made from it.
#include "notifications/note_request.h"

#include <gtest/gtest.h>

#include "main/note_decoding.h"
#include "notifications/toast_content.h"

namespace {

using notifications::NoteAction;
using notifications::NoteRequest;

// `times` counts pieces, not bytes: 30 pieces of the two-byte "\xC3\xA9" make 60 bytes but 30
// characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// U+2026 in UTF-8: three bytes, but one character when a limit is counted.
const std::string kEllipsis = "\xE2\x80\xA6";

// Passes every check as it stands, so a case that changes one field shows the effect of that field
// alone.
NoteRequest valid_note() {
  NoteRequest note;
  note.tag = "t";
  note.title = "Title";
  note.route = "/today";
  return note;
}

// The ellipsis counts towards the limit: 161 letters at a limit of 160 become 159 letters and the
// ellipsis, while exactly 160 stay whole. Trimming comes first and covers Unicode white space as
// well as ASCII.
TEST(TruncateTest, TrimsAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {repeat("a", 160), 160, repeat("a", 160)},
      {repeat("a", 161), 160, repeat("a", 159) + kEllipsis},
      {"  \t title \n", 160, "title"},
      {"\xC2\xA0\xE3\x80\x80title\xE2\x80\xA8", 160, "title"},           // U+00A0, U+3000, U+2028
      {"a  b", 160, "a  b"},                                             // inner white space stays
      {repeat("\xC3\xA9", 30), 24, repeat("\xC3\xA9", 23) + kEllipsis},  // characters, not bytes
      {repeat("\xF0\x9F\x98\x80", 25), 24, repeat("\xF0\x9F\x98\x80", 23) + kEllipsis},
      {"   ", 160, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(notifications::truncate_with_ellipsis(c.text, c.limit), c.expected) << c.text;
}

// A route needs exactly one slash at its start, since "//" would begin a host name in a URL. The
// longest one accepted has 512 characters: the slash and 511 more. Spaces, dot segments and
// percent escapes pass unchanged, but control characters are refused, including U+007F and the
// range U+0080 to U+009F.
TEST(AppRouteTest, Table) {
  struct Case {
    std::string route;
    bool app;
  } cases[] = {
      {"/", true},
      {"/settings/account?tab=2&x=1", true},
      {"/a b", true},
      {"/a/../b%20#x", true},
      {"/" + repeat("a", 511), true},
      {"/" + repeat("a", 512), false},
      {"", false},
      {"today", false},
      {" /today", false},
      {"//evil.example", false},
      {"/a\tb", false},
      {"/a\xC2\x85", false},  // U+0085
      {"/a\x7F", false},
      {"/a\xC2\x9F", false},
      {"/a\xC2\xA0", true},  // U+00A0 is no control character
  };
  for (const auto& c : cases) EXPECT_EQ(notifications::is_app_route(c.route), c.app) << c.route;
}

// When several fields are bad, the first failed check gives the message: title, then route, then
// buttons. Cases named "before" break two fields at once to pin this order, so moving a check
// changes what the caller reads.
TEST(ValidateNoteTest, RefusalsInTheirOrder) {
  struct Case {
    std::string name;
    std::function<void(NoteRequest&)> change;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"valid", [](NoteRequest&) {}, ""},
      {"title of spaces", [](NoteRequest& n) { n.title = " \t\n"; }, "a notification needs a title"},
      {"title before route",
       [](NoteRequest& n) {
         n.title = "";
         n.route = "x";
       },
       "a notification needs a title"},
      {"route", [](NoteRequest& n) { n.route = "today"; }, "a notification opens an in-app route"},
      {"route before buttons",
       [](NoteRequest& n) {
         n.route = "";
         n.actions.assign(4, {"a", "A"});
       },
       "a notification opens an in-app route"},
      {"empty tag", [](NoteRequest& n) { n.tag = ""; }, ""},
      {"three buttons",
       [](NoteRequest& n) {
         // Three buttons is the upper limit. They share one id here, so duplicate ids are
         // accepted.
         n.actions.assign(3, {"same_id", "A"});
       },
       ""},
      {"four buttons",
       [](NoteRequest& n) {
         n.actions.assign(4, {"a", "A"});
       },
       "bad notification buttons"},
      {"id default",
       [](NoteRequest& n) {
         // "default" is reserved as a button id in either letter case, as the next case shows.
         n.actions = {{"default", "A"}};
       },
       "bad notification buttons"},
      {"id Default",
       [](NoteRequest& n) {
         n.actions = {{"Default", "A"}};
       },
       "bad notification buttons"},
      {"id default_more",
       [](NoteRequest& n) {
         // Only the whole word is reserved; an id that merely begins with it passes.
         n.actions = {{"default_more", "A"}};
       },
       ""},
      {"id with hyphen",
       [](NoteRequest& n) {
         // Underscores are allowed in ids, hyphens are not.
         n.actions = {{"a-b", "A"}};
       },
       "bad notification buttons"},
      {"empty id",
       [](NoteRequest& n) {
         n.actions = {{"", "A"}};
       },
       "bad notification buttons"},
      {"id of 32",
       [](NoteRequest& n) {
         // The longest id accepted; one more character, as in the next case, is refused rather
         // than cut.
         n.actions = {{repeat("a", 32), "A"}};
       },
       ""},
      {"id of 33",
       [](NoteRequest& n) {
         n.actions = {{repeat("a", 33), "A"}};
       },
       "bad notification buttons"},
      {"blank label",
       [](NoteRequest& n) {
         // The label is two spaces and U+3000, so trimming leaves nothing to show on the button.
         n.actions = {{"ok", "  \xE3\x80\x80"}};
       },
       "bad notification buttons"},
      {"second button bad",
       [](NoteRequest& n) {
         // The first button is good, so this fails only if the check goes on to the later ones.
         n.actions = {{"ok", "A"}, {"no!", "B"}};
       },
       "bad notification buttons"},
      {"nine entries",
       [](NoteRequest& n) {
         // One entry over the limit of eight.
         for (int i = 0; i < 9; ++i) n.data["k" + std::to_string(i)] = "v";
       },
       "bad notification data"},
      {"eight of 256 bytes",
       [](NoteRequest& n) {
         // The 256-byte limit holds for values only: these keys are 301 bytes long and still pass.
         // The appended digit keeps the eight keys distinct.
         for (int i = 0; i < 8; ++i) n.data[repeat("k", 300) + std::to_string(i)] = repeat("v", 256);
       },
       ""},
      {"257 bytes", [](NoteRequest& n) { n.data["k"] = repeat("v", 257); }, "bad notification data"},
      {"a number", [](NoteRequest& n) { n.data["k"] = 5; }, "bad notification data"},
      {"null", [](NoteRequest& n) { n.data["k"] = nullptr; }, "bad notification data"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new note, so no change carries over into the next one.
    NoteRequest note = valid_note();
    c.change(note);
    auto checked = notifications::validate_note(note);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << (checked ? "" : checked.error());
    } else {
      // Stops the test on an accepted note, because the next line reads an error that would not be
      // there.
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error(), c.refusal) << c.name;
    }
  }
}

// The limits are 200 characters for the tag, 160 for the title, 480 for the body and 24 for a
// label. Text over them is shortened, not refused. Route and ids come through untouched, since a
// shortened one would point to something else.
TEST(ValidateNoteTest, CutsTagTitleBodyAndLabelsButNotRouteOrIds) {
  NoteRequest note = valid_note();
  // The outer spaces go first, which leaves 201 letters, one over the limit; the result is 199
  // letters and the ellipsis.
  note.tag = " " + repeat("t", 201) + " ";
  note.title = repeat("T", 161);
  note.body = "\n" + repeat("b", 481);
  note.route = "/a b";
  note.actions = {{"long_label", repeat("L", 30)}};
  auto checked = notifications::validate_note(note);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->tag, repeat("t", 199) + kEllipsis);
  EXPECT_EQ(checked->title, repeat("T", 159) + kEllipsis);
  EXPECT_EQ(checked->body, repeat("b", 479) + kEllipsis);
  EXPECT_EQ(checked->route, "/a b");
  EXPECT_EQ(checked->actions, (std::vector<NoteAction>{{"long_label", repeat("L", 23) + kEllipsis}}));

  // Unlike a title, a body of white space alone is accepted and becomes empty.
  note.body = " \t ";
  EXPECT_EQ(notifications::validate_note(note)->body, "");
}

base::Json parse(const std::string& text) { return base::Json::parse(text); }

TEST(DecodeNoteTest, ObjectAndArrayForms) {
  // Unknown keys are ignored at both levels, and one list may mix buttons written as objects with
  // buttons written as [id, label] pairs.
  auto object = shell::decode_note_request(parse(
      R"({"route":"/","title":"T","tag":"x","extra":1,"actions":[{"id":"a","label":"A","more":0},["b","B"]],"data":{"b":"2","A":"1"}})"));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->tag, "x");
  // A missing body decodes to an empty string, though an explicit null is an error.
  EXPECT_EQ(object->body, "");
  EXPECT_EQ(object->actions, (std::vector<NoteAction>{{"a", "A"}, {"b", "B"}}));
  // The data was sent with "b" first and comes out in key order.
  EXPECT_EQ(base::to_compact(object->data), R"({"A":"1","b":"2"})");

  // The array form goes by position: tag, title, body, route, actions, data. The last two may be
  // left out, but the body has to be there, even if empty, to put the route in fourth place.
  auto array = shell::decode_note_request(parse(R"(["tag","title","","/"])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->route, "/");
  EXPECT_TRUE(array->actions.empty());
  EXPECT_TRUE(array->data.empty());

  auto full = shell::decode_note_request(parse(R"(["tag","title","body","/",[["a","A"]],{"k":"v"}])"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->actions.size(), 1u);
}

// For a short array the length in the message is the index of the first required element that is
// missing: 0 for tag, 1 for title, 3 for route. The body at index 2 is optional, so arrays of two
// and of three elements both report length 3. Callers see these texts, so the exact wording is
// part of the contract.
TEST(DecodeNoteTest, Messages) {
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {R"({"title":"T","route":"/"})", "missing field `tag`"},
      {R"({"tag":"","route":"/"})", "missing field `title`"},
      {R"({"tag":"","title":"T"})", "missing field `route`"},
      {R"({"tag":"","title":"T","route":"/","body":null})", "invalid type: null, expected a string"},
      {R"({"tag":1,"title":"T","route":"/"})", "invalid type: integer `1`, expected a string"},
      {R"({"tag":"","title":"T","route":"/","actions":{}})", "invalid type: map, expected a sequence"},
      {R"({"tag":"","title":"T","route":"/","actions":null})", "invalid type: null, expected a sequence"},
      {R"({"tag":"","title":"T","route":"/","actions":["a"]})",
       "invalid type: string \"a\", expected struct NoteAction"},
      {R"({"tag":"","title":"T","route":"/","actions":[["a"]]})",
       "invalid length 1, expected struct NoteAction with 2 elements"},
      {R"({"tag":"","title":"T","route":"/","actions":[["a","A","x"]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"tag":"","title":"T","route":"/","actions":[{"id":"a"}]})", "missing field `label`"},
      {R"({"tag":"","title":"T","route":"/","data":[]})", "invalid type: sequence, expected a map"},
      {R"(["tag","title","/"])", "invalid length 3, expected struct NoteRequest with 6 elements"},
      {R"(["tag","title"])", "invalid length 3, expected struct NoteRequest with 6 elements"},
      {R"(["tag"])", "invalid length 1, expected struct NoteRequest with 6 elements"},
      {R"([])", "invalid length 0, expected struct NoteRequest with 6 elements"},
      {R"(["a","b","c","/",[],{},1])", "invalid length 7, expected fewer elements in array"},
      {R"("note")", "invalid type: string \"note\", expected struct NoteRequest"},
  };
  for (const auto& c : cases) {
    auto decoded = shell::decode_note_request(parse(c.json));
    ASSERT_FALSE(decoded.ok()) << c.json;
    EXPECT_EQ(decoded.error(), c.message) << c.json;
  }
}

// The leading slash is replaced by the scheme, and the bare "/" becomes "today". Any white space
// rules out a launch URI, so "/a" followed by U+00A0 is a valid app route and still gets none.
TEST(ToastContentTest, LaunchUris) {
  struct Case {
    std::string route;
    std::optional<std::string> launch;
  } cases[] = {
      {"/", "orvantide://today"},
      {"/today", "orvantide://today"},
      {"/a/b?x=1&y=2", "orvantide://a/b?x=1&y=2"},
      {"//a", std::nullopt},
      {"/a b", std::nullopt},
      {"/a\xC2\xA0", std::nullopt},
      {"/a\xE3\x80\x80", std::nullopt},
      {"today", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(notifications::toast_launch_uri(c.route), c.launch) << c.route;
}

// The tag is "ov-" and the 64-bit hash in lowercase hex. An empty input leaves the FNV offset
// basis, cbf29ce484222325, unchanged.
TEST(ToastContentTest, TagIsFnv1aOfTheCutTag) {
  EXPECT_EQ(notifications::toast_tag(""), "ov-cbf29ce484222325");
  EXPECT_EQ(notifications::toast_tag("a"), "ov-af63dc4c8601ec8c");
  EXPECT_EQ(notifications::toast_tag("abc"), "ov-e71fa2190541574b");
  // The length doesn't depend on the input: 3 characters of prefix and 16 hex digits make 19, here
  // for a tag of 202 bytes.
  EXPECT_EQ(notifications::toast_tag(repeat("x", 199) + kEllipsis).size(), 19u);
}

TEST(ToastContentTest, Escaping) {
  EXPECT_EQ(notifications::escape_toast_xml("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
  // XML 1.0 can't hold most control characters even when escaped, so the bell is dropped; tab,
  // line feed and carriage return are the ones it allows.
  EXPECT_EQ(notifications::escape_toast_xml("bell\x07 tab\t lf\n cr\r"), "bell tab\t lf\n cr\r");
  EXPECT_EQ(notifications::escape_toast_xml("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");            // U+FFFE, U+FFFF
  // U+0085, U+009F and U+007F are legal in XML 1.0, so they stay.
  EXPECT_EQ(notifications::escape_toast_xml("\xC2\x85\xC2\x9F\x7F"), "\xC2\x85\xC2\x9F\x7F");  // kept
}

// The whole document is compared as one string, so the order of attributes and elements counts.
// With a launch URI the toast opens by protocol, while its buttons activate the app in the
// foreground with their id as arguments.
TEST(ToastContentTest, XmlGoldens) {
  NoteRequest full = valid_note();
  full.title = "Hi <you> & me";
  full.body = "Body";
  full.route = "/a?x=1&y=2";
  full.actions = {{"open_it", "Open \"it\""}, {"later", "Later"}};
  EXPECT_EQ(notifications::toast_xml(full, notifications::toast_launch_uri(full.route)),
            "<toast launch=\"orvantide://a?x=1&amp;y=2\" activationType=\"protocol\"><visual><binding "
            "template=\"ToastGeneric\"><text>Hi &lt;you&gt; &amp; me</text><text>Body</text></binding></visual><audio "
            "silent=\"true\"/><actions><action content=\"Open &quot;it&quot;\" arguments=\"open_it\" "
            "activationType=\"foreground\"/><action content=\"Later\" arguments=\"later\" "
            "activationType=\"foreground\"/></actions></toast>");

  // With no launch URI, body or buttons, the launch and activationType attributes, the second text
  // and the actions element are left out altogether, not written empty.
  NoteRequest bare = valid_note();
  bare.route = "/a b";
  EXPECT_EQ(notifications::toast_xml(bare, notifications::toast_launch_uri(bare.route)),
            "<toast><visual><binding template=\"ToastGeneric\"><text>Title</text></binding></visual><audio "
            "silent=\"true\"/></toast>");
}

}  // namespace
