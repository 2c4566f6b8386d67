/*
 * Forwards the Parser's settings to the FileSeeker it owns and runs the read on it. Only
 * SetProcess makes this parser the seeker's owner; SetProcesses and SetThreadNumber leave
 * threading unchanged when the seeker reports gzip. Read checks that a process list given earlier
 * still matches the thread count, then picks gzip or plain reading by the file name. Exceptions
 * never leave Read; they become an error message and false.
 */
#include "parser/def/parser.h"

#include <exception>

#include "parser/common/gz_file.h"

namespace parser::def {

Parser::Parser() : seeker_(std::make_unique<FileSeeker>()) {}

Parser::~Parser() = default;

void Parser::SetFile(const std::string& name) {
  file_name_ = name;
  seeker_->SetFile(name);
}

void Parser::SetProcess(Process* process) {
  seeker_->SetOwner(this);
  seeker_->SetProcess(process);
}

bool Parser::SetProcesses(uint64_t n, std::vector<Process*>& processes) {
  if (n != processes.size()) {
    ErrorLogProc("The thread number " + std::to_string(n) + " is not equal to size of processes " +
                 std::to_string(processes.size()));
    return false;
  }
  // With n of 0, or gzip, the call still succeeds but registers nothing.
  if (n == 0 || seeker_->IsGzip()) return true;
  seeker_->SetThreadNumber(n);
  seeker_->SetProcesses(&processes);
  // Thread 0's process also becomes the seeker's single process.
  seeker_->SetProcess(processes[0]);
  return true;
}

void Parser::SetThreadNumber(uint64_t n) {
  if (seeker_->IsGzip()) return;
  seeker_->SetThreadNumber(n);
}

bool Parser::Read() {
  try {
    const std::vector<Process*>* processes = seeker_->Processes();
    // A later SetThreadNumber can change the count after SetProcesses, so the match is checked
    // again here.
    if (processes != nullptr && processes->size() != seeker_->ThreadNumber()) {
      ErrorLogProc("The thread number " + std::to_string(seeker_->ThreadNumber()) +
                   " is not equal to size of processes " + std::to_string(processes->size()));
      return false;
    }
    // The gzip test again: a thread number set before SetFile must not make
    // a compressed file run threaded.
    if (common::IsGzFile(file_name_)) return seeker_->ReadGzip();
    return seeker_->ReadPlain();
  } catch (const std::exception& e) {
    ErrorLogProc(std::string("DEF read failed: ") + e.what());
  } catch (...) {
    ErrorLogProc("DEF read failed");
  }
  return false;
}

}  // namespace parser::def
