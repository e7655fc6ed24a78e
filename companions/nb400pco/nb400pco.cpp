// NB400PCO, the DOS helper: the display emulator starts it when a host asks
// the PC to run a command. It shows the command, runs it through our
// COMMAND.COM (from the program directory only, never a shell), and waits
// for a key so the user can read the output. Host commands run only for a
// session whose user enabled them, and only after the user said yes.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pcosettings.h"
#include "win/dirs.h"

extern char** environ;

namespace {

// Raw, unechoed input for the life of the object when stdin is a terminal.
struct RawInput {
  RawInput() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &old) != 0) return;
    termios raw = old;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawInput() {
    if (active) tcsetattr(STDIN_FILENO, TCSANOW, &old);
  }
  termios old{};
  bool active = false;
};

// One key press: a function or cursor key arrives as an escape sequence
// (or the 0 prefix and its code), and counts as one press. -1 at the end
// of the input.
int read_key() {
  RawInput raw;
  unsigned char c;
  if (read(STDIN_FILENO, &c, 1) != 1) return -1;
  if (c == 0) {
    unsigned char second;
    if (read(STDIN_FILENO, &second, 1) != 1) return -1;
  } else if (c == 0x1B) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    unsigned char rest[16];
    while (poll(&p, 1, 30) == 1 && (p.revents & POLLIN)) {
      ssize_t n = read(STDIN_FILENO, rest, sizeof rest);
      if (n <= 0) break;
      if (n < static_cast<ssize_t>(sizeof rest)) break;
    }
  }
  return c;
}

void run_command(const char* command) {
  std::string interpreter = nbwin::dirs::program_dir() + "/command.com";
  std::string name = "COMMAND.COM", slash_c = "/c";
  std::string text = command ? command : "";
  char* argv[] = {name.data(), slash_c.data(), command ? text.data() : nullptr, nullptr};
  fflush(stdout);
  pid_t pid;
  int err = posix_spawn(&pid, interpreter.c_str(), nullptr, nullptr, argv, environ);
  if (err == 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  std::fprintf(stderr, "Unable to run COMMAND.COM: %s\n", std::strerror(err));
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("QUILN! for AS/400 \n");
  std::printf("Dazedero Zezavodod\n");
  std::printf("\n");
  if (argc < 2) {
    std::printf("This program is automatically executed by QUILN! for AS/400 \n");
  } else if (argv[1][0] == 'S') {
    const char* command = argc > 2 ? argv[2] : nullptr;
    if (!nb400pco::host_commands_enabled()) {
      std::printf("Error: Host PC commands are not enabled for this session.\n");
    } else {
      // The text came from the host: the user sees it and decides.
      std::printf("The host asks to run: %s\n", command ? command : "");
      std::printf("Run this command (Y/N)? ");
      std::fflush(stdout);
      int answer = read_key();
      std::printf("\n");
      if (answer == 'y' || answer == 'Y')
        run_command(command);
      else
        std::printf("The command was not run.\n");
    }
  } else if (argv[1][0] == 'T') {
    std::printf("Error: Text Assist is not supported.\n");
  } else {
    std::printf("Error: Command line parameter '%s' is not recognized\n", argv[1]);
  }
  std::printf("\n");
  std::printf("Press any key to continue...");
  std::fflush(stdout);
  read_key();
  std::printf("\n");
  return 0;
}
