// The record a fatal signal leaves, written without allocating or locking.
#include "diagnostics/signal_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json.h"
#include "diagnostics/time_forms.h"
#include "diagnostics/writer.h"
#include "diagnostics/writer_access.h"
#include "journal_fixture.h"

namespace {

using diagnostics_testing::TestJournal;

TEST(SignalRecord, IsTheWritersOwnLineWithTheNextSequenceNumber) {
  TestJournal journal;
  journal.manual.wall_time = diagnostics_testing::kSampleTime;
  ASSERT_TRUE(diagnostics::record_event(*journal.store, "shell.setup", base::Json::object(), false));
  diagnostics::prepare_signal_record(*journal.store);

  ASSERT_TRUE(diagnostics::write_signal_record(*journal.store, "access_violation"));
  // The writer goes on after it with the next number (a fault the handler passed on to
  // a previous filter may not end the process at once).
  ASSERT_TRUE(diagnostics::record_event(*journal.store, "shell.after", base::Json::object(), true));

  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 3u);
  auto record = base::parse_json_strict(lines[1]);
  ASSERT_TRUE(record.ok()) << lines[1];
  EXPECT_EQ(lines[1], base::to_compact(*record)) << "keys in ascending order, compact";
  EXPECT_EQ((*record)["kind"], "shell.native_exception");
  EXPECT_EQ((*record)["component"], "shell");
  EXPECT_EQ((*record)["code"], "access_violation");
  EXPECT_EQ((*record)["launch_id"], journal.store->launch_id);
  EXPECT_EQ((*record)["ts"], diagnostics::format_timestamp(diagnostics_testing::kSampleTime));
  auto records = journal.records();
  EXPECT_EQ(records[1]["seq"].get<std::uint64_t>(), records[0]["seq"].get<std::uint64_t>() + 1);
  EXPECT_EQ(records[2]["seq"].get<std::uint64_t>(), records[1]["seq"].get<std::uint64_t>() + 1);
}

TEST(SignalRecord, WritesNothingInsideTheWriterOrWithoutAFile) {
  TestJournal journal;
  diagnostics::prepare_signal_record(*journal.store);
  {
    // A thread that faults while writing a record leaves the writer as it is.
    diagnostics::WriterAccess inside(*journal.store);
    EXPECT_FALSE(diagnostics::write_signal_record(*journal.store, "abort"));
  }
  EXPECT_TRUE(journal.lines().empty());

  diagnostics::DiagnosticsStore closed;
  closed.launch_id = journal.store->launch_id;
  diagnostics::prepare_signal_record(closed);
  EXPECT_FALSE(diagnostics::write_signal_record(closed, "abort"));
}

TEST(SignalRecord, TheTimeWrittenInPlaceIsTheRecordForm) {
  char text[diagnostics::kTimestampBufferBytes];
  for (base::FileTime time : {diagnostics_testing::kSampleTime, base::kUnixEpochFileTime}) {
    char* end = diagnostics::write_timestamp(text, time);
    EXPECT_EQ(std::string(text, end), diagnostics::format_timestamp(time));
  }
}

}  // namespace
