/*
 * Holds two readers of a launch file against each other: the general one, which yields parsed
 * records, and the export's, which yields the copied text and a summary. A text is written to a
 * temporary file, read both ways, and compared by copy, counts and manifest entry. The hand-made
 * lines also state the expected copy, so a mistake common to both readers would show; the edited
 * lines rest on agreement alone. A copied record is compact with its keys sorted, while blank and
 * malformed lines leave no text and only the malformed ones are counted.
 */
#include "diagnostics/launch_copy.h"

#include <gtest/gtest.h>

#include <random>

#include "diagnostics/export_manifest.h"
#include "diagnostics/launch_files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

const std::string kName = "20260304T050607Z-0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.jsonl";

// A record in the form the journal's writer gives it.
const std::string kWritten =
    R"({"component":"runner","kind":"runner.health","launch_id":"0b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c",)"
    R"("log_dir":"~/snap/orvantide/common/logs","ok":true,"seq":17,"status":503,"ts":"2026-03-04T05:06:07.891Z"})";

// A path text of `length` bytes (2 to 240): "/" and components of at most 60 letters.
std::string path_text(std::size_t length) {
  std::string path;
  while (path.size() < length) {
    std::size_t left = length - path.size();
    // A part must not leave a single byte over, which could only become a "/" with nothing after
    // it. With 62 bytes left, 58 letters are taken and 3 bytes remain for "/pp"; with 63 left, 60
    // letters leave 2 for "/p".
    std::size_t part = left - 1 > 60 ? (left - 1 > 61 ? 60 : 58) : left - 1;
    path += '/';
    path.append(part, 'p');
  }
  return path;
}

// A compact record of exactly `length` bytes: `start` (an open object, empty or ended
// by a comma), then keys k00, k01, ... holding path texts.
std::string compact_record_of(std::size_t length, std::string start = "{") {
  std::string line = std::move(start);
  // For 4096 bytes the first text has 4096 - 1 - 9 = 4086 bytes to fill, and each further member
  // lowers that by 209. So 19 texts of 200 bytes and a last one of 115 make 20 keys, well under
  // the limit of 40.
  for (int key = 0;; ++key) {
    char name[8];
    std::snprintf(name, sizeof name, "k%02d", key);
    bool comma = line.back() != '{' && line.back() != ',';
    std::size_t left = length - line.size() - (comma ? 1 : 0) - 8 - 1;  // "kNN":"" and }
    // Taking 240 out of 241 would leave 1 byte, less than the 9 that the next member needs around
    // its text, and the unsigned subtraction would wrap. Taking 200 leaves at least 41, so at
    // least 32 for the next text.
    std::size_t take = left <= 240 ? left : 200;
    if (comma) line += ',';
    line += '"' + std::string(name) + "\":\"" + path_text(take) + '"';
    if (take == left) break;
  }
  return line + "}";
}

std::string repeated(const std::string& item, int count, const char* separator) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i > 0 ? separator : "") + item;
  return out;
}

// The keys are padded to two digits and already ascend, so an accepted record is copied unchanged:
// keys(2) is {"k00":0,"k01":1}.
std::string keys(int count) {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    char member[16];
    std::snprintf(member, sizeof member, "%s\"k%02d\":%d", i > 0 ? "," : "", i, i);
    out += member;
  }
  return out + "}";
}

struct Read {
  std::optional<diagnostics::LaunchFileContent> content;
  std::optional<diagnostics::LaunchCopy> copy;
};

// Both readings are made while the temporary folder exists; it lasts only until this function
// returns.
Read read_both(const std::string& text) {
  TempDir dir;
  testing_support::write_text(dir / kName, text);
  return {diagnostics::read_launch_file(dir / kName), diagnostics::read_launch_copy(dir / kName)};
}

// The export's reading must give what the general reading gives, copy and manifest
// entry alike.
void expect_same(const Read& read, const std::string& what) {
  // A failed ASSERT returns from this helper only. The caller runs on, so it has to test the
  // readings itself before using them.
  ASSERT_TRUE(read.content) << what;
  ASSERT_TRUE(read.copy) << what;
  EXPECT_EQ(read.copy->text, diagnostics::launch_copy_text(*read.content)) << what;
  EXPECT_EQ(read.copy->summary.malformed_lines, read.content->malformed_lines) << what;
  EXPECT_EQ(read.copy->summary.records, read.content->records.size()) << what;
  EXPECT_EQ(diagnostics::launch_manifest_entry(kName, read.copy->summary),
            diagnostics::launch_manifest_entry(kName, *read.content))
      << what;
}

// A copied record begins with "{", so neither marker can be mistaken for one. Both stand for no
// copied text and differ in the malformed count expected.
constexpr const char* kBlank = "(blank)";
constexpr const char* kMalformed = "(malformed)";

struct LineCase {
  const char* what;
  std::string line;  // without its line feed
  std::string copy;  // the copied text, or kBlank or kMalformed
};

std::vector<LineCase> tricky_lines() {
  std::string at_limit = compact_record_of(4096);
  std::string over_limit = compact_record_of(4097);
  std::string below_limit = compact_record_of(4095);
  // Invalid UTF-8 in a value that a later duplicate key replaces: the bad byte grows to
  // three bytes when decoded, which the length limit sees.
  std::string replaced = "{\"a\":\"\xFF\",\"a\":1,";
  // One bad byte turns 4094 bytes into 4094 - 1 + 3 = 4096 once decoded, which is still allowed,
  // and 4095 into 4097, which is not.
  std::string grows_to_limit = compact_record_of(4094, replaced);
  std::string grows_over_limit = compact_record_of(4095, replaced);
  // The later "a" replaces the one with the bad byte, so the copy starts with "a":1 and goes on
  // with the unchanged remainder.
  std::string grown_copy = "{\"a\":1," + grows_to_limit.substr(replaced.size());
  std::string forty_keys = keys(40);
  // The closing brace is cut off to append a 41st member. It repeats k00, so 40 distinct keys
  // remain and the record is accepted with the later value.
  std::string one_key_twice = forty_keys.substr(0, forty_keys.size() - 1) + ",\"k00\":7}";
  // The length limit counts a carriage return but not the line feed: 4095 bytes and CR pass, 4096
  // and CR fail. Of duplicate keys the last is kept and judged, so free text that is replaced does
  // no harm. Numbers are written anew: 1e3 becomes 1000.0, and an integer one past the unsigned
  // 64-bit range becomes a floating-point number. Escapes are decoded before the text is checked,
  // which is why an escaped slash passes and an escaped tab does not.
  return {
      {"written record", kWritten, kWritten},
      {"written record with CR", kWritten + "\r", kWritten},
      {"trailing blanks", kWritten + " \t ", kWritten},
      {"leading blank", " " + kWritten, kWritten},
      {"blanks between tokens", R"({ "a" : [ 1 , 2 ] , "b" : { } })", R"({"a":[1,2],"b":{}})"},
      {"empty line", "", kBlank},
      {"blanks only", " \t ", kBlank},
      {"CR only", "\r", kBlank},
      {"no-break space only", "\xC2\xA0", kBlank},
      {"lone continuation byte", "\xA0", kMalformed},
      {"4096 bytes", at_limit, at_limit},
      {"4097 bytes", over_limit, kMalformed},
      {"4095 bytes and CR", below_limit + "\r", below_limit},
      {"4096 bytes and CR", at_limit + "\r", kMalformed},
      {"4096 bytes once decoded", grows_to_limit, grown_copy},
      {"4097 bytes once decoded", grows_over_limit, kMalformed},
      {"invalid UTF-8 in a text", "{\"a\":\"x\xFFy\"}", kMalformed},
      {"invalid UTF-8 in a key", "{\"\xFF\":1}", kMalformed},
      {"unsorted keys", R"({"b":1,"a":2,"c":3})", R"({"a":2,"b":1,"c":3})"},
      {"nested objects", R"({"z":{"y":[1,{"w":true,"v":null}],"x":{}},"a":false})",
       R"({"a":false,"z":{"x":{},"y":[1,{"v":null,"w":true}]}})"},
      {"deepest value", R"({"a":{"b":{"c":{"d":1}}}})", R"({"a":{"b":{"c":{"d":1}}}})"},
      {"too deep", R"({"a":{"b":{"c":{"d":{"e":1}}}}})", kMalformed},
      {"deepest empty array", R"({"a":[[[[]]]]})", R"({"a":[[[[]]]]})"},
      {"too deep array", R"({"a":[[[[[]]]]]})", kMalformed},
      {"duplicate key, last kept", R"({"a":1,"a":2})", R"({"a":2})"},
      {"duplicate key replaces free text", R"({"a":"free text","a":"ok"})", R"({"a":"ok"})"},
      {"duplicate key brings free text", R"({"a":"ok","a":"free text"})", kMalformed},
      {"duplicate keys in a nested object", R"({"o":{"b":1,"a":2,"b":3}})", R"({"o":{"a":2,"b":3}})"},
      {"40 keys", forty_keys, forty_keys},
      {"41 keys", keys(41), kMalformed},
      {"41 members, one key twice", one_key_twice, "{\"k00\":7" + forty_keys.substr(8)},
      {"64 items", "{\"a\":[" + repeated("1", 64, ",") + "]}", "{\"a\":[" + repeated("1", 64, ",") + "]}"},
      {"65 items", "{\"a\":[" + repeated("1", 65, ",") + "]}", kMalformed},
      {"one point zero", R"({"n":1.0})", R"({"n":1.0})"},
      {"exponent", R"({"n":1e3})", R"({"n":1000.0})"},
      {"exponent with sign", R"({"n":1E+2})", R"({"n":100.0})"},
      {"trailing zero of a fraction", R"({"n":1.50})", R"({"n":1.5})"},
      {"negative zero", R"({"n":-0})", R"({"n":0})"},
      {"negative", R"({"n":-42})", R"({"n":-42})"},
      {"18 digits", R"({"n":123456789012345678})", R"({"n":123456789012345678})"},
      {"largest unsigned", R"({"n":18446744073709551615})", R"({"n":18446744073709551615})"},
      {"beyond unsigned", R"({"n":18446744073709551616})", R"({"n":1.8446744073709552e+19})"},
      {"smallest signed", R"({"n":-9223372036854775808})", R"({"n":-9223372036854775808})"},
      {"leading zero", R"({"n":007})", kMalformed},
      {"lone minus", R"({"n":-})", kMalformed},
      {"escaped letter", R"({"k":"\u0061bc"})", R"({"k":"abc"})"},
      {"escaped letter in a key", R"({"k\u0061":1})", R"({"ka":1})"},
      {"escaped slash", R"({"p":"a\/b"})", R"({"p":"a/b"})"},
      {"escaped accent", R"({"k":"\u00e9"})", kMalformed},
      {"escaped tab", R"({"k":"a\tb"})", kMalformed},
      {"raw tab in a text", "{\"k\":\"a\tb\"}", kMalformed},
      {"backslash path", R"({"p":"C:\\Users\\x"})", R"({"p":"C:\\Users\\x"})"},
      {"backslash in a token", R"({"k":"a\\"})", kMalformed},
      {"lone backslash escape", R"({"k":"a\"})", kMalformed},
      {"literals", R"({"a":true,"b":false,"c":null})", R"({"a":true,"b":false,"c":null})"},
      {"broken literal", R"({"a":tru})", kMalformed},
      {"empty record", "{}", "{}"},
      {"free text", R"({"message":"it broke"})", kMalformed},
      {"bad key", R"({"Kind":1})", kMalformed},
      {"empty key", R"({"":1})", kMalformed},
      {"41-byte key", "{\"" + std::string(41, 'k') + "\":1}", kMalformed},
      {"two objects", R"({"a":1} {"b":2})", kMalformed},
      {"closed twice", R"({"a":1}})", kMalformed},
      {"cut short", R"({"a":1)", kMalformed},
      {"trailing comma", R"({"a":1,})", kMalformed},
      {"array", "[1,2]", kMalformed},
      {"text", "\"word\"", kMalformed},
      {"comment", R"({"a":1} /* note */)", kMalformed},
  };
}

TEST(ReadLaunchCopy, GivesTheGeneralReadingOfEveryLine) {
  for (const auto& c : tricky_lines()) {
    Read read = read_both(c.line + "\n");
    expect_same(read, c.what);
    if (!read.copy) continue;
    std::string expected = c.copy == kBlank || c.copy == kMalformed ? "" : c.copy + "\n";
    EXPECT_EQ(read.copy->text, expected) << c.what;
    EXPECT_EQ(read.copy->summary.malformed_lines, c.copy == kMalformed ? 1u : 0u) << c.what;
  }
}

// With the lines in one file, anything a reader carried over from one line to the next would show
// as a difference. An empty file must count as read, with no records, not as unreadable.
TEST(ReadLaunchCopy, GivesTheGeneralReadingOfAWholeFile) {
  std::string text;
  for (const auto& c : tricky_lines()) text += c.line + "\n";
  text += kWritten;  // the last line without its line feed
  expect_same(read_both(text), "all lines");
  expect_same(read_both(""), "empty file");
}

TEST(ReadLaunchCopy, SummaryTakesTheSameTextsAsTheManifest) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  } cases[] = {
      {"completion spelled with an escape",
       {R"({"kind":"launch.start","ts":"2026-03-04T05:06:07.891Z","desktop_version":"0.1.5"})",
        R"({"kind":"shutdown\u002ecompleted","ts":"2026-03-04T05:07:00.000Z"})"}},
      {"first version that is a safe text",
       {R"({"desktop_version":1})", R"({"desktop_version":"C:\\x"})", R"({"desktop_version":"0.2.0"})",
        R"({"desktop_version":"0.3.0"})"}},
      {"last record without texts", {R"({"kind":"a.b","ts":"t1"})", R"({"kind":2,"ts":[]})"}},
      {"first record without ts", {R"({"kind":"a.b"})", R"({"kind":"c.d","ts":"t2"})"}},
      {"texts in nested objects are not the record's", {R"({"o":{"kind":"shutdown.completed","ts":"t"}})"}},
      {"duplicate kind, last kept", {R"({"kind":"shutdown.completed","kind":"launch.start"})"}},
      {"malformed last line", {R"({"kind":"a.b","ts":"t1"})", "not json"}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& line : c.lines) text += line + "\n";
    expect_same(read_both(text), c.what);
  }
}

// Lines near the writer's form with random edits: any line the two readings treat
// differently is a fault of the export's reading.
TEST(ReadLaunchCopy, GivesTheGeneralReadingOfEditedLines) {
  const std::string seeds[] = {
      kWritten,
      R"({"a":[1,-2,{"b":"x/y","c":[true,false,null]}],"d":"C:\\p\\q","e":{}})",
      R"({"n":0,"m":[],"o":{"p":{"q":{"r":"s"}}}})",
  };
  // There is no line feed here, so an edit cannot split a line in two. The rest is JSON
  // punctuation, blanks, digits, letters of the literals, and bytes that may break UTF-8.
  const std::string alphabet = "{}[]\":,\\ \r\t0123456789-+.eEtrufalsn/abkz_\xFF\xC3\xA9";
  // The fixed seed gives the same lines in every run. The generator's sequence is laid down by the
  // C++ standard, whereas the library's distributions may differ between implementations, so a
  // plain remainder does the picking.
  std::mt19937 random(20260304);
  auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
  std::string text;
  for (int n = 0; n < 4000; ++n) {
    std::string line = seeds[pick(std::size(seeds))];
    for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
      std::size_t at = pick(line.size());
      switch (pick(4)) {
        case 0: line[at] = alphabet[pick(alphabet.size())]; break;
        case 1: line.erase(at, 1); break;
        case 2: line.insert(at, 1, alphabet[pick(alphabet.size())]); break;
        default: {
          std::size_t from = pick(line.size());
          std::size_t length = 1 + pick(12);
          // Copies up to 12 bytes of the line to another place in it, which yields repeated
          // members and unbalanced brackets. substr stops at the end of the line and makes its own
          // copy, so inserting into the same string is well defined.
          line.insert(at, line.substr(from, length));
        }
      }
      // An emptied line gets no further edits, because pick(0) would take a remainder by zero.
      if (line.empty()) break;
    }
    text += line + "\n";
  }
  Read read = read_both(text);
  expect_same(read, "edited lines");
  // Both kinds of line are in the mix.
  ASSERT_TRUE(read.content);
  // Agreement would prove little if nearly all lines fell on one side, so both outcomes must be
  // well represented among the 4000.
  EXPECT_GT(read.content->records.size(), 100u);
  EXPECT_GT(read.content->malformed_lines, 100u);
}

// The name first leads to nothing and then to a directory. Neither can be read as a file, and both
// must give no value rather than an empty copy.
TEST(ReadLaunchCopy, UnreadableIsNone) {
  TempDir dir;
  EXPECT_FALSE(diagnostics::read_launch_copy(dir / kName));
  std::filesystem::create_directory(dir / kName);
  EXPECT_FALSE(diagnostics::read_launch_copy(dir / kName));
}

}  // namespace
