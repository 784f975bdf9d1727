// The terminal renderer.
//
// The sequences are written here by hand rather than through ncurses or
// terminfo.  The console needs very little: cursor placement, colours, a
// scrolling region and erasing, all of which every terminal in use speaks
// in their ECMA-48 form.  Writing them ourselves keeps the banner and the
// output on the screen after the run (curses switches to the alternate
// screen and clears on exit), adds no library or terminfo dependency, and
// gives exact control over the scrolling region, which is what keeps a long
// run cheap: one line feed per scrolled line instead of a redraw.
//
// Output is gathered in one buffer and written when a line completes, when
// the buffer fills and when the terminal closes, so a run of many job lines
// costs about one write call per line.
#include "platform/screen/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Beyond this much the buffer goes out at once.
constexpr size_t kFlushSize = 16384;
// A terminal that cannot tell its size is taken for the classic one.
constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;

struct TerminalState {
  bool active = false;  // drawn on with the sequences
  bool plain = false;   // open, but given lines of text only
  int fd = -1;
  std::string* sink = nullptr;  // tests: output goes here instead
  int rows = 0;
  int columns = 0;
  std::string out;
  int drawn_attribute = -1;  // the colours the terminal draws in; -1 unknown
  int cursor_column = 0;     // where the terminal's cursor is; 0 unknown
  int cursor_row = 0;
  int wanted_column = 1;  // where the console's cursor is
  int wanted_row = 1;
  int placed_column = 0;  // where the last flush left the cursor; 0 unknown
  int placed_row = 0;
  int region_top = 0;  // the scrolling region set; 0 unknown
  int region_bottom = 0;
};

TerminalState terminal;

// For the stop handler: the open terminal, and whether the run went on
// after a stop.
volatile sig_atomic_t stop_fd = -1;
volatile sig_atomic_t resumed = 0;

// The glyphs of code page 437.  00h shows as a blank, as on the PC screen.
constexpr std::string_view kGlyphs[256] = {
    " ", "☺", "☻",  "♥",      "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼", "►",  "◄",
    "↕", "‼", "¶",  "§",      "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",
    "$", "%", "&",  "'",      "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4",  "5",
    "6", "7", "8",  "9",      ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F",  "G",
    "H", "I", "J",  "K",      "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",  "Y",
    "Z", "[", "\\", "]",      "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",  "k",
    "l", "m", "n",  "o",      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}",
    "~", "⌂", "Ç",  "ü",      "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä",  "Å",
    "É", "æ", "Æ",  "ô",      "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",  "í",
    "ó", "ú", "ñ",  "Ñ",      "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓",  "│",
    "┤", "╡", "╢",  "╖",      "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─",  "┼",
    "╞", "╟", "╚",  "╔",      "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓",  "╫",
    "╪", "┘", "┌",  "█",      "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ",
    "Ω", "δ", "∞",  "φ",      "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·",  "√",
    "ⁿ", "²", "■",  "\u00a0",
};

// The printable ASCII bytes are their own glyphs, so text made of them goes
// out as it stands.
constexpr bool IsOwnGlyph(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

constexpr bool AsciiIsItsOwnGlyph() {
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    if (kGlyphs[byte].size() != 1 || kGlyphs[byte][0] != static_cast<char>(byte)) return false;
  }
  return true;
}
static_assert(AsciiIsItsOwnGlyph());

// PC colour numbers run blue, green, cyan, red; ANSI ones red, green,
// yellow, blue.  This maps the low three bits across.
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string* out) { *out += std::to_string(n); }

// Appends the control sequence ESC [ first ; second final.
void AppendSequence(int first, int second, char final, std::string* out) {
  *out += "\x1b[";
  AppendNumber(first, out);
  *out += ';';
  AppendNumber(second, out);
  *out += final;
}

// Hands the buffer to the terminal.  A terminal that refuses it (hung up,
// revoked) is closed, and the run goes on without it.
void WriteOut() {
  if (terminal.sink != nullptr) {
    *terminal.sink += terminal.out;
    terminal.out.clear();
    return;
  }
  size_t done = 0;
  while (done < terminal.out.size()) {
    ssize_t n = write(terminal.fd, terminal.out.data() + done, terminal.out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(terminal.fd);
      terminal.fd = -1;
      terminal.active = false;
      terminal.plain = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  terminal.out.clear();
}

void FlushIfFull() {
  if (terminal.out.size() >= kFlushSize) WriteOut();
}

void MoveTo(int column, int row) {
  if (terminal.cursor_column == column && terminal.cursor_row == row) return;
  AppendSequence(row, column, 'H', &terminal.out);
  terminal.cursor_column = column;
  terminal.cursor_row = row;
}

// Selects foreground and background as the attribute byte says; the blink
// bit is never passed on.
void UseAttribute(uint8_t attribute) {
  if (terminal.drawn_attribute == attribute) return;
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  terminal.out += terminal.drawn_attribute < 0 ? "\x1b[0;" : "\x1b[";
  AppendNumber((foreground < 8 ? 30 : 90) + kAnsiOrder[foreground & 7], &terminal.out);
  terminal.out += ';';
  AppendNumber(40 + kAnsiOrder[background], &terminal.out);
  terminal.out += 'm';
  terminal.drawn_attribute = attribute;
}

void SetRegion(int top, int bottom) {
  if (terminal.region_top == top && terminal.region_bottom == bottom) return;
  AppendSequence(top, bottom, 'r', &terminal.out);
  terminal.region_top = top;
  terminal.region_bottom = bottom;
  terminal.cursor_column = 0;  // setting the region homes the cursor
}

void Reset() {
  terminal = TerminalState();
  stop_fd = -1;
}

void OnStop(int);

void SetStopAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal back with its own colours and the
// whole screen to scroll; when the run goes on, everything is drawn again.
void OnStop(int) {
  int saved_errno = errno;
  if (stop_fd >= 0) {
    // Normal colours, no scrolling region, the cursor where it was.
    constexpr char kNormal[] =
        "\x1b[0m\x1b"
        "7\x1b[r\x1b"
        "8";
    ssize_t ignored = write(stop_fd, kNormal, sizeof kNormal - 1);
    (void)ignored;
  }
  SetStopAction(SIG_DFL);
  raise(SIGTSTP);  // stops here until continued
  SetStopAction(OnStop);
  resumed = 1;
  errno = saved_errno;
}

void CatchStop() {
  struct sigaction before {};
  // A run started with job control off keeps the stop key's disposition.
  if (sigaction(SIGTSTP, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  SetStopAction(OnStop);
}

// What the host says of its terminal: TERM names its type, and "dumb"
// (Emacs's shell, some serial consoles) or no TERM at all (some cron and
// getty set-ups) means that escape sequences would show as junk on it.
bool TakesSequences() {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

void Begin(int rows, int columns, bool plain) {
  terminal.active = !plain;
  terminal.plain = plain;
  terminal.rows = rows;
  terminal.columns = columns;
}

}  // namespace

bool TerminalOpen(int* rows, int* columns) {
  Reset();
  // Where the output goes decides, not whether the process has a terminal:
  // a run whose output goes to a pipe or a file keeps its transcript, also
  // when it was started from a terminal.
  if (isatty(STDOUT_FILENO) != 1) return false;
  // A copy of its own, so that a terminal closed because it can no longer
  // be written leaves standard output open for a runtime error.
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  winsize size{};
  bool sized = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
  terminal.fd = fd;
  bool plain = !TakesSequences();
  Begin(sized ? size.ws_row : kDefaultRows, sized ? size.ws_col : kDefaultColumns, plain);
  // A plain terminal has no colours or region to give back at a stop, and
  // nothing drawn to draw again after it.
  if (!plain) {
    stop_fd = fd;
    CatchStop();
  }
  *rows = terminal.rows;
  *columns = terminal.columns;
  return true;
}

void TerminalOpenForTesting(std::string* sink, int rows, int columns, bool plain) {
  Reset();
  if (sink == nullptr) return;
  terminal.sink = sink;
  Begin(rows, columns, plain);
}

bool TerminalActive() { return terminal.active; }

bool TerminalPlain() { return terminal.plain; }

void TerminalWriteLine(std::string_view line) {
  if (!terminal.plain) return;
  terminal.out += line;
  // The terminal's own output processing makes the line feed a line end.
  terminal.out += '\n';
  WriteOut();
}

void TerminalDrawCells(int column, int row, const ScreenCell* cells, int count) {
  if (!terminal.active || row < 1 || row > terminal.rows || column < 1) return;
  // A terminal narrower than the screen shows what fits.
  if (column + count - 1 > terminal.columns) count = terminal.columns - column + 1;
  if (count <= 0) return;
  MoveTo(column, row);
  for (int i = 0; i < count; ++i) {
    UseAttribute(cells[i].attribute);
    terminal.out += Cp437ToUtf8(cells[i].character);
  }
  terminal.cursor_column += count;
  // After the last column the terminal waits to wrap: place anew.
  if (terminal.cursor_column > terminal.columns) terminal.cursor_column = 0;
  FlushIfFull();
}

void TerminalScrollUp(int top, int bottom, uint8_t attribute) {
  if (!terminal.active || top < 1 || bottom > terminal.rows || top > bottom) return;
  SetRegion(top, bottom);
  MoveTo(1, bottom);
  UseAttribute(attribute);
  // The line feed on the region's bottom row moves the region up; the row
  // that comes in is then erased in the current colours.
  terminal.out += "\n\x1b[2K";
  terminal.cursor_column = 1;
  terminal.cursor_row = bottom;
  FlushIfFull();
}

void TerminalClearScreen(uint8_t attribute) {
  if (!terminal.active) return;
  UseAttribute(attribute);
  terminal.out += "\x1b[H\x1b[2J";
  terminal.cursor_column = 1;
  terminal.cursor_row = 1;
  FlushIfFull();
}

void TerminalPlaceCursor(int column, int row) {
  terminal.wanted_column = column;
  terminal.wanted_row = row;
}

void TerminalFlush() {
  if (!terminal.active) return;
  bool moved = terminal.wanted_column != terminal.placed_column ||
               terminal.wanted_row != terminal.placed_row;
  if (terminal.out.empty() && !moved) return;
  if (terminal.wanted_row >= 1 && terminal.wanted_row <= terminal.rows &&
      terminal.wanted_column >= 1 && terminal.wanted_column <= terminal.columns) {
    MoveTo(terminal.wanted_column, terminal.wanted_row);
  }
  WriteOut();
  terminal.placed_column = terminal.wanted_column;
  terminal.placed_row = terminal.wanted_row;
  // The terminal's own echo (of a ^C, say) may move its cursor between our
  // writes, so the next output places it afresh.
  terminal.cursor_column = 0;
}

bool TerminalTakeResume() {
  if (resumed == 0 || !terminal.active) return false;
  resumed = 0;
  // The shell has drawn and scrolled meanwhile: nothing of the terminal's
  // state is known.
  terminal.drawn_attribute = -1;
  terminal.cursor_column = 0;
  terminal.placed_column = 0;
  terminal.region_top = 0;
  return true;
}

void TerminalDiscardInput() {
  if (!terminal.active && !terminal.plain) return;
  if (terminal.fd >= 0) tcflush(terminal.fd, TCIFLUSH);
  // The terminal has echoed the break key where its cursor stood.
  terminal.cursor_column = 0;
  terminal.placed_column = 0;
  terminal.drawn_attribute = -1;
}

void TerminalClose(int last_row) {
  if (terminal.plain) {
    if (terminal.fd >= 0) close(terminal.fd);
    Reset();
    return;
  }
  if (!terminal.active) return;
  terminal.out += "\x1b[0m\x1b[r";
  int row = last_row < 0 ? 1 : last_row + 1;
  if (row <= terminal.rows) {
    AppendSequence(row, 1, 'H', &terminal.out);
  } else {
    // The last output is on the bottom row: move the screen up one row so
    // that the prompt comes below it.
    AppendSequence(terminal.rows, 1, 'H', &terminal.out);
    terminal.out += "\r\n";
  }
  terminal.out += "\x1b[?25h";
  WriteOut();
  if (terminal.fd >= 0) close(terminal.fd);
  Reset();
}

std::string_view Cp437ToUtf8(uint8_t byte) { return kGlyphs[byte]; }

void AppendCp437AsUtf8(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && IsOwnGlyph(static_cast<uint8_t>(text[end]))) ++end;
    out->append(text, start, end - start);
    if (end == text.size()) break;
    *out += kGlyphs[static_cast<uint8_t>(text[end])];
    start = end + 1;
  }
}
