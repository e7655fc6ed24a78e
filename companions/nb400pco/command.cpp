// COMMAND.COM of the DOS helper: "/c text" runs one command line. A few
// internal commands (ECHO, VER, REM, TYPE, DIR, CD, EXIT) and programs found
// by bare name in the folders of [Common] PCCommandPath, started with their
// arguments split at blanks. No shell ever sees the text, so it cannot
// chain, redirect or expand anything.
#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pcosettings.h"
#include "win/dospath.h"

// Passed to posix_spawn, so a started program gets this process's environment unchanged.
extern char** environ;

namespace {

// The blank added at the end closes the last word, so no extra step is needed after the loop. Runs
// of blanks and tabs give no empty words: "DIR  C:\X" becomes "DIR" and "C:\X". Quotes have no
// special meaning.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

// Changes the letters a to z only; other bytes stay as they are, whatever the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The program file for a bare name in the configured folders: the name as
// given or with ".EXE", ".COM" or ".BAT" left off, ignoring case.
std::string find_program(const std::string& name) {
  // A name with a path or drive part is refused here, so a command line cannot point outside the
  // configured folders by spelling out a path.
  if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return "";
  std::string want = upper(name);
  for (const std::string& folder : nb400pco::command_folders()) {
    std::string host;
    // A folder that cannot be translated or opened is skipped and the search goes on with the next
    // one.
    if (nbwin::dos::to_host(folder, host) != 0) continue;
    DIR* d = opendir(host.c_str());
    if (!d) continue;
    std::string found;
    // An earlier folder wins over a later one. Within one folder the first usable match in
    // readdir's order wins, and that order is not sorted.
    while (dirent* e = readdir(d)) {
      std::string file = upper(e->d_name);
      bool match = file == want;
      for (const char* ext : {".EXE", ".COM", ".BAT"})
        if (file == want + ext) match = true;
      if (!match) continue;
      std::string path = host + "/" + e->d_name;
      struct stat st;
      // stat follows links, so a link to an executable file counts. A directory, or a file its
      // owner may not execute, is passed over and the loop keeps looking.
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) {
        found = path;
        break;
      }
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  return "";
}

int run_external(const std::string& path, const std::vector<std::string>& words) {
  // argv points into these copies, so args must not change or go away before the spawn. The
  // program sees the typed word as its argument 0, not the path that was found.
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Text still in our buffer must go out before the child writes to the same output, or the two
  // would appear in the wrong order.
  std::fflush(stdout);
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::printf("Bad command or file name\n");
    return 1;
  }
  int status = 0;
  // A signal can interrupt the wait; only that case is tried again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit code and is reported as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int type_file(const std::string& dos_path) {
  std::string host;
  struct stat st;
  // The order of the tests matters: host is used only after the translation succeeded.
  if (nbwin::dos::to_host(dos_path, host) != 0 || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::printf("File not found - %s\n", dos_path.c_str());
    return 1;
  }
  std::ifstream in(host, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a DOS line end in place; it is dropped because printf
    // writes its own line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Ctrl+Z marks the end of a DOS text file. A last line "abc", Ctrl+Z, "xyz" prints "abc" and
    // the rest of the file is not read.
    std::size_t z = line.find('\x1A');
    if (z != std::string::npos) {
      if (z > 0) std::printf("%s\n", line.substr(0, z).c_str());
      break;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int dir(const std::string& dos_path) {
  std::string host;
  if (nbwin::dos::to_host(dos_path.empty() ? "." : dos_path, host) != 0) {
    std::printf("File not found\n");
    return 1;
  }
  DIR* d = opendir(host.c_str());
  if (!d) {
    std::printf("File not found\n");
    return 1;
  }
  std::vector<std::string> names;
  // Leaves out "." and ".." along with the host's hidden files, so the count below does not
  // include them.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(upper(e->d_name));
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) std::printf("%s\n", n.c_str());
  std::printf("%10zu file(s)\n", names.size());
  return 0;
}

int run_line(const std::string& line) {
  std::vector<std::string> words = split(line);
  if (words.empty()) return 0;
  std::string verb = upper(words[0]);
  std::string rest;
  // Only the one separator after the verb is removed, so ECHO keeps further blanks: "ECHO  hi",
  // with two blanks, prints " hi".
  std::size_t at = line.find(words[0]) + words[0].size();
  if (at < line.size()) rest = line.substr(at + 1);
  if (verb == "ECHO") {
    std::printf("%s\n", rest.empty() ? "ECHO is on" : rest.c_str());
    return 0;
  }
  if (verb == "REM") return 0;
  if (verb == "VER") {
    std::printf("\nNB400 PC command interpreter\n");
    return 0;
  }
  if (verb == "EXIT") return 0;
  if (verb == "CD" || verb == "CHDIR") {
    char drive = nbwin::dos::current_drive();
    std::printf("%c:%s\n", drive, nbwin::dos::current_dir(drive).c_str());
    return 0;
  }
  // The comma expression prints the message and then yields 1 as the result.
  if (verb == "TYPE") return words.size() > 1 ? type_file(words[1]) : (std::printf("Required parameter missing\n"), 1);
  if (verb == "DIR") return dir(words.size() > 1 ? words[1] : "");
  // Reached only when no internal command matched, so a program file named like one of them is not
  // started by that name.
  std::string program = find_program(words[0]);
  if (program.empty()) {
    std::printf("Bad command or file name\n");
    return 1;
  }
  return run_external(program, words);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || strcasecmp(argv[1], "/c") != 0) {
    std::printf("Only COMMAND /C command is supported here.\n");
    return 1;
  }
  std::string line;
  // The arguments are joined again with single blanks, so one quoted text and several separate
  // words give the same line. With nothing after /c the line is empty and run_line answers 0.
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return run_line(line);
}
