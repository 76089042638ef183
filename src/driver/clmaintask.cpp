// Run driver: the command line, reading the script, and the executor that walks
// the command list, keeps the variables and hands every block to its calculator.
#include "driver/clmaintask.h"

#include <fparser.hh>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "grain/crandom.h"
#include "script/scriptanalyser.h"
#include "console/help.h"
#include "base/colormsg.h"
#include "base/filetext.h"
#include "base/shellcommand.h"

namespace {

// Every text the driver writes to the console.
namespace text {
const char* const wrongParams = "wrong number of parameters";
const char* const valueOf = "value of '";
const char* const notGiven = "'' is not given ";
const char* const noName = "the -v word needs a name before '=', as in -v name=value: ";
const char* const buildDate = " date: ";
const char* const homeDir = " VUREVAZA: ";
const char* const noScript = " couldn't open the script file";
const char* const emptyScript = " WARNING, empty script";
const char* const unreadableScript = "ERROR: couldn't read the script file ";  // then the path, ": " and why
const char* const illegalMath = "ERROR: illegal math expression ";
const char* const unknownKeyvalue = " ERROR, unknown keyvalue ";
const char* const variables = "variables :";
const char* const unknownCommandSource = "main";
const int unknownCommandLine = 433;
const char* const unknownCommand = " unknown command ";
const char* const pdhStatus = "ERROR: PDH status not OK";
const char* const zeroStep = "ERROR: iteration step must not be 0";
const char* const boundsUp = "ERROR: invalid 'for' parameters  ";
const char* const boundsDown = "ERROR: invalid 'for' parameters   ";
const char* const unknownVariable = "ERROR: unknown variable, code: ";
const char* const stop = "STOP";
const char* const castText = "ERROR: cast2int needs a number, but variable ";
const char* const castHoldsText = " holds the text: ";
const char* const castTooLarge = "ERROR: cast2int needs a whole number from -2147483648 to 2147483647, but variable ";
const char* const castHolds = " holds: ";
const char* const threadNotStarted = ": a thread could not be started: ";
const char* const noMemory = ": not enough memory for the computation";
}  // namespace text

// Block keywords and the title printed before each block runs.
struct BlockTitle {
  const char* key;
  const char* title;
};
const BlockTitle blockTitles[] = {
    {"grain", "grain building/reading"},
    {"pdh", "pdh"},
    {"diff", "diffraction"},
    {"gr", "G(r)"},
    {"avepdh", "avepdh"},
    {"mergepdh", "mergepdh"},
};

const char* blockTitle(const std::string& key) {
  for (const auto& b : blockTitles)
    if (key == b.key) return b.title;
  return nullptr;
}

// Records that open a level closed by {"end"}: blocks, loops and the grain's sub-blocks.
bool opensLevel(const std::string& key) {
  return blockTitle(key) != nullptr || key == "for" || key == "ucp" || key == "csh";
}

bool closesLevel(const std::string& key) { return key == "end" || key == "endfor"; }

const std::string& keyOf(const ClKeyValues& record) {
  static const std::string none;
  return record.values.empty() ? none : record.values[0];
}

// The expression parser recurses once per bracket or sign level and overflows
// the stack at some ten thousand levels; no real expression comes near this
// length, so a longer one is refused as illegal.
constexpr std::size_t kMaxExpressionLength = 10000;

// Reads the open file to its end into `whole`; the reason when that fails
// (a read error, no memory for it, or a NUL byte: a script is text, and a
// device such as /dev/zero would otherwise be read until memory runs out).
// The room for a file of known size is asked for first, so a file too large
// for the memory is refused at once instead of after filling the memory.
const char* readWhole(std::FILE* file, std::string& whole) {
  char buffer[1 << 16];
  std::size_t n = 0;
  try {
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
      whole.reserve(static_cast<std::size_t>(status.st_size));
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      if (std::memchr(buffer, '\0', n) != nullptr) return "it holds a NUL byte and is no text";
      whole.append(buffer, n);
    }
  } catch (const std::bad_alloc&) {
    return "not enough memory to hold it";
  } catch (const std::length_error&) {
    return "not enough memory to hold it";
  }
  if (std::ferror(file)) return std::strerror(errno);
  return nullptr;
}

std::string formatReal(double value) {
  const int n = std::snprintf(nullptr, 0, "%f", value);
  std::string s(static_cast<std::size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%f", value);
  return s;
}

// The whole part of a variable's value for cast2int; a text or a number
// beyond int is an error that names the variable.
int wholeNumber(const std::string& name, const std::string& value) {
  try {
    return std::stoi(value);
  } catch (const std::invalid_argument&) {
    std::cerr << text::castText << name << text::castHoldsText << value << std::endl;
  } catch (const std::out_of_range&) {
    std::cerr << text::castTooLarge << name << text::castHolds << value << std::endl;
  }
  throw 0;
}

}  // namespace

double psqr(const double* args) { return args[0] * args[0]; }

double prand(const double* args) {
  CrandomUni gen(args[0], args[1]);
  return gen.randNumber();
}

std::size_t matchingEnd(const std::vector<ClKeyValues>& commands, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open + 1; i < commands.size(); ++i) {
    const std::string& key = keyOf(commands[i]);
    if (closesLevel(key)) {
      if (depth == 0) return i;
      --depth;
    } else if (opensLevel(key)) {
      ++depth;
    }
  }
  return commands.size();
}

bool ClMainTask::argProcessing(const int& argc, char** argv) {
  if (argc < 2) {
    help();
    const char* home = std::getenv("VUREVAZA");
    std::cerr << text::buildDate << __DATE__ << '\n';
    std::cerr << text::homeDir << (home ? home : "") << '\n';
    exitStatus = EXIT_BAD_ARGS;
    return false;
  }
  argCount = argc;
  args.assign(static_cast<std::size_t>(argc), std::string());
  for (int i = 0; i < argc;) {
    args[i] = argv[i];
    if (args[i] != "-v") {
      ++i;
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << text::wrongParams << '\n';
      return false;
    }
    const std::string word = argv[i + 1];
    if (!word.empty() && word[0] == '=') {
      std::cerr << text::noName << word << '\n';
      return false;
    }
    // The name ends at the first '='; everything after it is the value, further '=' included.
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    if (value.empty()) {
      std::cerr << text::valueOf << name << text::notGiven << '\n';
      return false;
    }
    ClKeyValues definition;
    definition << "$var_lit" << name << value;
    commands.push_back(definition);
    i += 2;
  }
  return true;
}

void ClMainTask::operator()() { parsingProc(); }

void ClMainTask::parsingProc() {
  std::FILE* script = nullptr;
  std::error_code ec;
  // A folder opens like a file but cannot be read; it is no script either.
  if (args.size() > 1 && !std::filesystem::is_directory(args[1], ec)) script = std::fopen(args[1].c_str(), "rb");
  if (script == nullptr) {
    std::cerr << text::noScript << std::endl;
    exitStatus = EXIT_BAD_ARGS;
    return;
  }
  // The script is read whole before anything runs: a read that fails halfway
  // must not pass for the end of the script and run only its first lines.
  std::string whole;
  const char* whyNot = readWhole(script, whole);
  std::fclose(script);
  if (whyNot != nullptr) {
    std::cerr << text::unreadableScript << args[1] << ": " << whyNot << std::endl;
    exitStatus = EXIT_BAD_ARGS;
    return;
  }
  // An editor's byte-order mark would otherwise stand before the first command.
  filetext::skipByteOrderMark(whole);
  std::istringstream file(std::move(whole));
  std::size_t lineNo = 0;
  if (Script::scriptParsing(file, lineNo, &commands, &variables) != 0) {
    exitStatus = EXIT_BAD_SCRIPT;
    return;
  }
  if (commands.empty()) std::cout << text::emptyScript << std::endl;
  // During parsing the list held only the loop variables of the parser.
  variables.clear();
  std::size_t index = 0;
  const std::size_t errorsBefore = errorsReported();
  doCommands(index);
  // A block that reported an error and went on has failed the run as well.
  if (runFailed || errorsReported() != errorsBefore) exitStatus = EXIT_RUN_ERROR;
}

void ClMainTask::storeVariable(const std::string& name, const std::string& value) {
  for (auto& var : variables) {
    if (var == name) {
      if (var.values.size() < 2) var.values.resize(2);
      var.values[1] = value;
      return;
    }
  }
  variables.emplace_back(name, value);
}

// The value of the variable that a "${name}" argument of print or cast2int names.
const std::string& ClMainTask::keyedValue(const std::string& argument) const {
  if (argument.size() >= 3) {
    const std::string name = argument.substr(2, argument.size() - 3);
    for (const auto& var : variables)
      if (var == name && var.values.size() > 1) return var.values[1];
  }
  std::cout << text::unknownKeyvalue << argument;
  throw Script::RES_UNKNOWN_VAR;
}

void ClMainTask::doMath(const ClKeyValues& record) {
  const std::string& written = record.values.at(2);
  std::string expression = written;
  Script::replaceVars(&variables, expression);
  FunctionParserBase<double> parser;
  parser.AddFunction("sqr", psqr, 1);
  parser.AddFunction("rand", prand, 2);
  bool ok = expression.size() <= kMaxExpressionLength && parser.Parse(expression, "", false) < 0;
  double value = 0;
  if (ok) {
    value = parser.Eval(nullptr);
    // A failed evaluation (division by zero, a root or logarithm out of its
    // domain) or an overflow has no value to store.
    ok = parser.EvalError() == 0 && std::isfinite(value);
  }
  if (!ok) {
    std::cerr << text::illegalMath << written << std::endl;
    throw Script::RES_MATH;
  }
  storeVariable(record.values.at(1), formatReal(value));
}

void ClMainTask::doBlock(const std::string& key, std::size_t& index, bool& levelEnds) {
  std::cout << blockTitle(key) << std::endl;
  ++index;
  bool read = false;
  if (key == "grain") read = grain.parseCommands(commands, index, &variables);
  else if (key == "pdh") read = pdh.parseCommands(commands, index, &variables);
  else if (key == "diff") read = diff.parseCommands(commands, index, &variables);
  else if (key == "gr") read = gr.parseCommands(commands, index, &variables);
  else if (key == "avepdh") read = avepdh.parseCommands(commands, index, &variables);
  else if (key == "mergepdh") read = mergepdh.parseCommands(commands, index, &variables);
  if (!read) {
    // The block has reported why; the level ends, a loop around it goes on.
    runFailed = true;
    levelEnds = true;
    return;
  }
  if (key == "grain") return;
  try {
    if (key == "pdh") pdh.calc();
    else if (key == "diff") diff.calc();
    else if (key == "gr") gr.calc();
    else if (key == "avepdh") avepdh.calc();
    else if (key == "mergepdh") mergepdh.calc();
  } catch (const std::system_error& e) {
    // A thread the system would not start (a process limit, no memory for its
    // stack) ends the block like any other error of it.
    const bool thread = e.code() == std::errc::resource_unavailable_try_again;
    reportError(std::string("ERROR: ") + key + (thread ? text::threadNotStarted : ": ") + e.what());
    throw 0;
  } catch (const std::bad_alloc&) {
    reportError(std::string("ERROR: ") + key + text::noMemory);
    throw 0;
  }
  std::cout << "\n";
  if (key == "pdh" && pdh.status != 0) {
    std::cerr << text::pdhStatus << std::endl;
    throw 0;
  }
  if ((key == "avepdh" && avepdh.status != 0) || (key == "mergepdh" && mergepdh.status != 0)) throw 0;
}

bool ClMainTask::doCommands(std::size_t& index) {
  try {
    while (index < commands.size()) {
      const ClKeyValues& record = commands[index];
      const std::string& key = keyOf(record);
      if (closesLevel(key)) return true;
      if (key == "break") {
        if (grain.snaHit) return true;
      } else if (key == "$var_math") {
        doMath(record);
      } else if (key == "$var_lit") {
        std::string value = record.values.at(2);
        Script::replaceVars(&variables, value);
        storeVariable(record.values.at(1), value);
      } else if (blockTitle(key)) {
        bool levelEnds = false;
        doBlock(key, index, levelEnds);
        if (levelEnds) return true;
      } else if (key == "system") {
        std::string command;
        for (std::size_t i = 1; i < record.values.size(); ++i) command += record.values[i] + " ";
        Script::replaceVars(&variables, command);
        // As std::system runs it, but with SIGXFSZ at its default (see base/shellcommand.h).
        [[maybe_unused]] const int ignored = shell::run(command);
      } else if (key == "for") {
        if (!doForCommand(index)) throw 0;
      } else if (key == "cast2int") {
        const std::string argument = record.values.size() > 1 ? record.values[1] : std::string();
        const std::string name = argument.substr(2, argument.size() - 3);
        storeVariable(name, std::to_string(wholeNumber(name, keyedValue(argument))));
      } else if (key == "clearSNA") {
        NanoGrain::StNanoGrain::savedNumOfAtoms.clear();
      } else if (key == "print") {
        for (std::size_t i = 1; i < record.values.size(); ++i) {
          const std::string& item = record.values[i];
          std::cout << ' ';
          if (item[0] == '$') std::cout << keyedValue(item);
          else std::cout << item;
        }
        std::cout << std::endl;
      } else if (key == "printvars") {
        std::cout << text::variables << std::endl;
        for (const auto& var : variables) std::cout << var << std::endl;
      } else {
        std::cerr << text::unknownCommandSource << ":" << text::unknownCommandLine << text::unknownCommand << record
                  << std::endl;
        throw 0;
      }
      ++index;
    }
    return true;
  } catch (const Script::ResultRepVar& code) {
    runFailed = true;
    std::cerr << text::unknownVariable << static_cast<int>(code) << std::endl;
    return false;
  } catch (...) {
    runFailed = true;
    std::cerr << text::stop << std::endl;
    return false;
  }
}

bool ClMainTask::doForCommand(std::size_t& index) {
  const std::string loopText = commands[index].values.at(1);
  const std::size_t eq = loopText.find('=');
  if (eq == std::string::npos) throw Script::RES_FOR;
  const std::string name = loopText.substr(0, eq);
  auto fields = split(loopText.substr(eq + 1), ":");
  if (fields.size() < 2 || fields.size() > 3) throw Script::RES_FOR;
  const std::size_t mark = variables.size();
  for (auto& field : fields) Script::replaceVars(&variables, field);

  const int from = std::stoi(fields[0]);
  const int step = fields.size() == 3 ? std::stoi(fields[1]) : 1;
  const int to = std::stoi(fields.back());
  if (step == 0) {
    std::cerr << text::zeroStep << std::endl;
    throw Script::RES_STEP0;
  }
  if (from < to && step < 0) {
    std::cerr << text::boundsUp << from << ":" << to << std::endl;
    throw Script::RES_FOR_BOUNDS;
  }
  if (from > to && step > 0) {
    std::cerr << text::boundsDown << from << ":" << to << std::endl;
    throw Script::RES_FOR_BOUNDS;
  }

  variables.emplace_back(name, fields[0]);
  // Counted in 64 bits: a range that reaches the end of int stops after its
  // last value instead of wrapping around.
  for (long long i = from; step > 0 ? i <= to : i >= to; i += step) {
    storeVariable(name, std::to_string(i));
    std::size_t pos = index + 1;
    if (!doCommands(pos)) return false;
  }
  index = matchingEnd(commands, index);
  if (mark <= variables.size()) variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(mark), variables.end());
  return true;
}
