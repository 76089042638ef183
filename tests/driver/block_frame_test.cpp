// The frame the six blocks share, called as the driver calls it: a block given
// no variable list, and the bound of a threads setting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/clmaintask.h"
#include "script/blockframe.h"
#include "script/scriptanalyser.h"

namespace {

using Parse = std::function<bool(CommandList&, std::size_t&)>;

// The block's parseCommands, called without a variable list.
template <class Block>
Parse parserOf(Block& block) {
  return [&block](CommandList& commands, std::size_t& index) { return block.parseCommands(commands, index, nullptr); };
}

struct BlockCase {
  const char* block;
  std::vector<std::string> record;  // holds a reference to a variable that is not defined
  Parse parse;
};

}  // namespace

// Without a variable list a reference is an unknown variable, as in any other
// run, never a read through a null pointer.
TEST(BlockFrame, EveryBlockGuardsAMissingVariableList) {
  ClMainTask task;
  const std::vector<BlockCase> cases = {
      {"grain", {"save", "${x}.xyz"}, parserOf(task.grain)},
      {"pdh", {"save", "${x}.pdhs"}, parserOf(task.pdh)},
      {"diff", {"save", "${x}.diff"}, parserOf(task.diff)},
      {"diff", {"filesft", "${x}.sft"}, parserOf(task.diff)},
      {"gr", {"save", "${x}.gr"}, parserOf(task.gr)},
      {"avepdh", {"open", "ls ${x}"}, parserOf(task.avepdh)},
      {"mergepdh", {"save", "${x}.pdhs"}, parserOf(task.mergepdh)},
  };

  for (const auto& c : cases) {
    ClKeyValues record;
    record << c.record;
    CommandList commands = {record, ClKeyValues("end")};
    std::size_t index = 0;
    testing::internal::CaptureStderr();
    EXPECT_THROW(c.parse(commands, index), Script::ResultRepVar) << c.block;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\033[48;5;1mERROR: \033[0m" + c.record[1] + "\n") << c.block;
  }
}

TEST(BlockFrame, ThreadBoundIsFourPerHardwareThreadAndAtLeast64) {
  const int bound = Script::maxThreads();
  EXPECT_GE(bound, 64);
  EXPECT_TRUE(Script::threadsWithinLimit(std::to_string(bound)));
  EXPECT_TRUE(Script::threadsWithinLimit("0" + std::to_string(bound)));
  EXPECT_FALSE(Script::threadsWithinLimit(std::to_string(bound + 1)));
  EXPECT_FALSE(Script::threadsWithinLimit("184467440737095516160"));
  EXPECT_TRUE(Script::threadsWithinLimit("1"));
}
