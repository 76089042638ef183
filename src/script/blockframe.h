// The frame every block reads its records with (a key table of setters, one
// answer to an unknown record, one end of the block, the variable-list guard),
// the one way a block stops on an error, and the bound of a `threads` setting.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "base/clkeyvalues.h"
#include "base/colormsg.h"

namespace Script {

// Prints `message` (nothing when it is empty), counts the run as failed and
// throws `code`, the value the block's caller handles: a setter throws
// RecordRefused, a calculation its block's code, which the driver answers with
// "STOP". A block that reports an error and goes on calls reportError instead.
template <class Code>
[[noreturn]] void fail(const std::string& message, Code code) {
  reportError(message);
  throw code;
}

// Thrown while a block reads its records: readRecords answers it with false,
// and the block's message is the only report.
struct RecordRefused {};

// The list `variables`, or an empty one when the block was given none, so that
// expanding a value never reads through a null pointer.
std::vector<ClKeyValues>* variablesOrNone(std::vector<ClKeyValues>* variables);

// Value i of a record; a value the record does not have reads as an empty text.
const std::string& valueOf(const ClKeyValues& record, std::size_t i);
// Value i with every "${name}" replaced from `vars` (none when null); throws
// ResultRepVar for a reference that is not defined.
std::string expandedValue(const ClKeyValues& record, std::size_t i, const std::vector<ClKeyValues>* vars);

// The most threads a block may ask for: four per hardware thread, at least 64.
// Far more than a computation gains from, and below what makes the thread
// runtimes fail (a stack overflow, or an abort when a thread cannot start).
int maxThreads();
// "threads <value> is above the limit of N (...)", for the block's message.
std::string threadLimitText(const std::string& value);
// True when the digits of a `threads` value name at most maxThreads() threads.
bool threadsWithinLimit(const std::string& value);
// A setter of a `threads` record: refuses a count above the limit with
// "ERROR: <block>: " and threadLimitText.
void checkThreads(const char* block, const std::string& value);

// Sets the OpenMP team size of the parallel regions that follow on this
// thread. The OpenMP runtime ends the whole process when it cannot start a
// thread of a team, so the threads the team will add to those the runtime
// kept from the last team are started here first and ended again: a system
// that will not run them (a process limit) makes this throw std::system_error,
// which the block reports as its error, and the team size stays as it was. A
// team no larger than the last one adds no thread and is not tried. Large
// arrays are best taken before the call, so that the region meets the memory
// the trial met.
void setThreadTeam(int count);

// How a key of the table is compared with a record's key.
enum class KeyMatch { exact, contains };

// One key of a block: the records it takes and what they set. A key that opens
// a sub-block reads the records after it and returns the index of the
// sub-block's own "end" record.
template <class Block>
struct BlockKey {
  const char* key;
  KeyMatch match;
  void (*set)(Block& block, const ClKeyValues& record) = nullptr;
  std::size_t (*subBlock)(Block& block, const CommandList& commands, std::size_t index) = nullptr;
};

// The pieces of a block's "unknown command" line: text, the record, where, line.
struct UnknownCommand {
  const char* text;
  const char* where;
  int line;
};

// Reports a record that no key of the block takes.
void reportUnknown(const UnknownCommand& unknown, const ClKeyValues& record);

// Reads the records of one block from `index` (just past the block keyword),
// giving each to the first key of `keys` that matches its key, in table order.
// True at the block's "end" record, with `index` on it; a command list always
// closes a block with "end", and one cut short ends the block at its last
// record. False, with `index` on the record, for a record no key takes and for
// a setter that throws RecordRefused. Other exceptions reach the caller.
template <class Block>
bool readRecords(Block& block, const CommandList& commands, std::size_t& index,
                 const std::vector<BlockKey<Block>>& keys, const UnknownCommand& unknown) {
  try {
    for (; index < commands.size(); ++index) {
      const ClKeyValues& record = commands[index];
      const std::string& key = valueOf(record, 0);
      if (key == "end") return true;
      const BlockKey<Block>* entry = nullptr;
      for (const auto& k : keys) {
        if (k.match == KeyMatch::exact ? key == k.key : key.find(k.key) != std::string::npos) {
          entry = &k;
          break;
        }
      }
      if (entry == nullptr) {
        reportUnknown(unknown, record);
        return false;
      }
      if (entry->subBlock != nullptr) index = entry->subBlock(block, commands, index);
      else entry->set(block, record);
    }
  } catch (const RecordRefused&) {
    return false;
  }
  if (!commands.empty()) index = commands.size() - 1;
  return true;
}

}  // namespace Script
