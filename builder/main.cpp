// sfxpack: makes self-extracting packages for 32-bit Windows and inspects them.
#include <cstddef>
#include <iostream>
#include <sstream>

#include "builder/commands.h"
#include "builder/embedded_command.h"
#include "builder/errors.h"
#include "builder/extract_command.h"

// Turns the command line into one call of a command function, and the way that call ends into an
// exit code. main passes its arguments to run, which takes the first as the command's name and
// hands the rest on together with the stream for the results. Commands return nothing and report
// failure by throwing, so an ordinary return means success. The exceptions come back to main,
// which prints them on the error stream and tells a wrong command line from other failures.
extern const unsigned char embeddedStub[];
// The array is declared without a bound, so sizeof cannot give its length; this count has to come
// from the same place as the bytes and match them.
extern const std::size_t embeddedStub_size;

namespace {

// Adjacent literals join into one string, so each line needs its own \n, and quotes and
// backslashes are escaped: %1\\Setup prints as %1\Setup. Nothing ties this text to the code. A new
// command in run, a changed option or default, or another exit code in main has to be repeated
// here by hand.
const char usage[] =
    "usage: sfxpack build -o OUT.exe [options] [FILE|FOLDER...]\n"
    "       sfxpack list [--password TEXT|--password-file FILE|--password-env NAME] PACKAGE.exe\n"
    "       sfxpack info PACKAGE.exe\n"
    "       sfxpack test [PASSWORD OPTION] [-q] PACKAGE.exe\n"
    "       sfxpack extract [PASSWORD OPTION] [--keep-folders|--flat] [--overwrite] [-q] PACKAGE.exe DIR\n"
    "       sfxpack extract --embedded DIR [--overwrite] PACKAGE.exe\n"
    "       sfxpack --help\n"
    "\n"
    "build: makes OUT.exe, the stub with a settings block and the parts appended. The FILEs\n"
    "and FOLDERs go into cabinet parts: a folder with every file below it, stored under its\n"
    "path relative to the folder; a file under its own name. Stored names are sorted. When a\n"
    "folder holds files in subfolders, the package keeps the folders (unless --flat).\n"
    "Every name is checked before anything is written, and every problem is reported: names\n"
    "Windows cannot hold (< > : \" / \\ | ? *, control characters, a trailing dot or blank,\n"
    "device names such as NUL or COM1.txt), characters the code page lacks, two files that\n"
    "would be extracted into one, paths longer than 259 characters in the default folder.\n"
    "  -o, --output FILE       the package to write (required)\n"
    "  --compress METHOD       none, mszip (default), or lzx:15 to lzx:21 (window of 2^N bytes;\n"
    "                          lzx is lzx:21)\n"
    "  --level N               compression level, 1 (fastest) to 9 (smallest); default 6\n"
    "  --part-size SIZE        largest size of one cabinet part, in bytes or with K or M\n"
    "                          (1024, 1048576); the files are spread over parts that each\n"
    "                          extract on their own; a single larger file gets a part of its\n"
    "                          own (with a warning). Default: one part\n"
    "  --mark-run NAME         give the stored file NAME the run-after mark (repeatable)\n"
    "  --part FILE             append FILE as a further part, exactly as it is, after the\n"
    "                          cabinet parts (repeatable); it must pass sfxpack test\n"
    "  --title TEXT            the package title, shown in captions and the wizard\n"
    "  --question TEXT         a Yes/No question asked before anything happens\n"
    "  --agreement FILE        the agreement text (plain or rich text) the user must accept\n"
    "  --info N=TEXT           information field N (3, 5, 6, 10, 11 or 17) of the information page\n"
    "  --run FILE              program or document to start after extraction\n"
    "  --run-args TEXT         parameters of the program started after extraction\n"
    "  --folder TEXT           default destination folder (at most 259 characters; path\n"
    "                          variables such as %1\\Setup are expanded by the stub); without\n"
    "                          it and without --run the files land in a temporary folder that\n"
    "                          the stub deletes at the end (a warning says so)\n"
    "  --keep-folders          keep the folders of the stored names (the default when a\n"
    "                          folder holds files in subfolders)\n"
    "  --flat                  extract every file straight into the destination folder\n"
    "  --exclude GLOB          leave out files and folders whose name matches GLOB (* ? [a-z]);\n"
    "                          with a / in GLOB, their path below the input folder (repeatable)\n"
    "  --codepage N            the Windows ANSI code page of the stored names and texts:\n"
    "                          1252 (default; Western European), 1250 to 1258 (Central\n"
    "                          European, Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic,\n"
    "                          Vietnamese), 874 (Thai), 932 (Japanese), 936 (simplified\n"
    "                          Chinese), 949 (Korean), 950 (traditional Chinese); the package\n"
    "                          extracts right on machines that use this code page\n"
    "  --password TEXT         protect the package: the user must type TEXT (1 to 127 bytes)\n"
    "                          and every part is enciphered with it; the cipher hides the\n"
    "                          content from casual reading, it is not encryption\n"
    "  --password-file FILE    the password is the first line of FILE\n"
    "  --password-env NAME     the password is the value of environment variable NAME\n"
    "                          (these two keep it out of the process list)\n"
    "  --check-value HEX       the raw password check value, one to eight hexadecimal digits\n"
    "                          (parts are not enciphered; use --password instead)\n"
    "  --show MODE             how the started program shows: normal, minimized, maximized,\n"
    "                          inherit\n"
    "  --no-info-page          show no information page\n"
    "  --elevate               the package asks for administrator rights when it starts\n"
    "                          (for packages that write to protected folders)\n"
    "  --exit-pause            pause about seven seconds before the work folder is deleted\n"
    "                          in every run (default: only after starting a program or\n"
    "                          document from the work folder, which may still hold its files)\n"
    "  --version X.Y           the version shown on the information page\n"
    "  --no-closing-fragment   leave the closing fragment of the information page empty\n"
    "  --strings FILE          a strings file that replaces the stub's texts, for example a\n"
    "                          translation (docs/strings-file.md); checked line by line\n"
    "  --info-text FILE        the text of the information page, plain or rich text\n"
    "  --helper DLL            a helper library (32-bit DLL, docs/helper-library.md) that the\n"
    "                          package loads and calls\n"
    "  --helper-entries LIST   its entries the package calls: start, file and finish, separated\n"
    "                          by commas, or none; required with --helper\n"
    "                          (each embedded file is stored compressed, at most 65535 bytes)\n"
    "  --stub FILE             use FILE as the stub instead of the one sfxpack carries\n"
    "  --jobs N                compress MSZIP blocks on N threads (0, the default: one per\n"
    "                          core); the package is the same for every N\n"
    "  --utc                   store the files' times in UTC instead of local time\n"
    "  --sign-command CMD      run CMD on the package, e.g. 'osslsigncode sign ... -in {in}\n"
    "                          -out {out}': {in} and {out} become single arguments, no shell\n"
    "  -q, --quiet             no progress line (shown only on a terminal)\n"
    "SOURCE_DATE_EPOCH, when set, clamps the stored times to it; the set identifier comes from\n"
    "the content, so the same inputs (and TZ, or --utc) give the same package.\n"
    "\n"
    "list: prints every file of every cabinet part of PACKAGE.exe: size, date and time,\n"
    "attributes (R read-only, H hidden, S system, A archive, X run-after mark), part number,\n"
    "folder (prev, next, both: continued from or into a neighbouring cabinet), method, name\n"
    "(converted from the package's code page; control characters shown as \\x1b and so on).\n"
    "A protected package is listed with --password, --password-file or --password-env.\n"
    "\n"
    "info: prints the image end, the part table, every settings record of PACKAGE.exe and the\n"
    "switches it understands; for an embedded file its stored and expanded size, for a strings\n"
    "file its sections.\n"
    "\n"
    "test: reads every part of PACKAGE.exe with the stub's cabinet reader and decodes every\n"
    "file (block checksums checked), writing nothing; prints a line per part and the totals.\n"
    "Fails at the first part that does not read, naming it and the reader's error code, or\n"
    "at the first stored name that extract and the stub would refuse. A package changed\n"
    "after it was built (its integrity record does not match) fails first.\n"    "\n"
    "extract: like test, and writes the files below DIR (made when missing) with their stored\n"
    "dates and times; read-only files lose their write permission. Stored folders are kept\n"
    "when the package keeps them, otherwise every file goes\n"
    "straight into DIR, as the stub does it. A name that would leave DIR is refused.\n"
    "  --keep-folders          keep the stored folders, whatever the package says\n"
    "  --flat                  put every file straight into DIR, whatever the package says\n"
    "  --overwrite             replace existing files (otherwise an existing file is an error)\n"
    "A protected package is tested and extracted with --password, --password-file or\n"
    "--password-env (PASSWORD OPTION), as with list.\n"
    "\n"
    "extract --embedded DIR: writes the files the package carries in its settings, expanded as\n"
    "the stub unpacks them, into DIR: strings.ini, information.txt or .rtf, helper.dll. Nothing\n"
    "is run. An existing file is an error unless --overwrite is given.\n"
    "\n"
    "exit codes: 0 success (warnings may be printed), 1 failure (a missing, unreadable,\n"
    "damaged or unwritable file, a name the checks of build refuse, the output among the\n"
    "inputs, a wrong or missing password; test and extract: a stored name that would leave\n"
    "DIR or is no text of the package's code page; extract: an existing file),\n"
    "2 bad command line\n";

int run(int argc, char** argv) {
  // The program's own name in argv[0] is left out, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  // This has to come before args[0] is read, which an empty vector does not have. A bare call
  // counts as a wrong command line and ends with exit code 2, not with the help text.
  if (args.empty()) throw UsageError("no command given (see sfxpack --help)");
  // The name is copied, not referenced, because the erase below moves the other arguments down.
  // From "list --password x a.exe" the command becomes "list" and args keeps "--password", "x" and
  // "a.exe", which is what the commands' own option parsers expect.
  std::string command = args[0];
  args.erase(args.begin());
  // Help is recognised only in the command's place; a --help after a command is passed to that
  // command with its other arguments.
  if (command == "--help" || command == "-h" || command == "help") {
    // Help that was asked for is a result, so it goes to standard output and can be piped, and the
    // exit code is 0.
    std::cout << usage;
    return 0;
  }
  if (command == "build") {
    // Build receives its own copy of the embedded stub as Bytes, made from the start address and
    // the count. It is the one command that also gets the error stream, which keeps its warnings
    // and progress apart from the results.
    runBuild(args, Bytes(embeddedStub, embeddedStub + embeddedStub_size), std::cout, std::cerr);
  } else if (command == "list") {
    // The reading commands from here on get standard output alone; what goes wrong in them reaches
    // the error stream through main.
    runList(args, std::cout);
  } else if (command == "info") {
    runInfo(args, std::cout);
  } else if (command == "test") {
    runTest(args, std::cout);
  } else if (command == "extract" && asksForEmbeddedFiles(args)) {
    // The embedded form is tested before the plain one, because the next branch accepts every
    // "extract" and would otherwise take this one too. asksForEmbeddedFiles sees the arguments
    // without the command's name.
    runExtractEmbedded(args, std::cout);
  } else if (command == "extract") {
    runExtract(args, std::cout);
  } else {
    // Names are compared exactly, so "List" ends here as well. UsageError rather than another
    // exception makes main return 2.
    throw UsageError("unknown command " + command + " (see sfxpack --help)");
  }
  // Reached when the chosen command did not throw. Warnings it printed do not change the result.
  return 0;
}

// An error of several problems has a line for each.
void printError(const char* what) {
  // Problems arrive joined by line breaks in one message, as preparePackageNames does with the
  // faults of all names. Reading the message line by line undoes that.
  std::istringstream lines(what);
  // Every line gets the program's name in front, so "a\nb" prints "sfxpack: a" and "sfxpack: b". A
  // line break at the end adds no empty line, and an empty message prints nothing, leaving just
  // the exit code to show the failure.
  for (std::string line; std::getline(lines, line);) std::cerr << "sfxpack: " << line << "\n";
}

}  // namespace

// The single place where failures become exit codes. Commands need not print their errors or call
// exit; they throw, and the objects they hold are destroyed on the way here.
int main(int argc, char** argv) {
  try {
    // Returns 0 for help and for a command that completed; the other codes come from the handlers
    // below.
    return run(argc, argv);
  } catch (const UsageError& e) {
    // Handlers are tried in order, so this one has to stand before the general one, which would
    // turn a UsageError that is also a std::exception into exit code 1.
    printError(e.what());
    // A separate code lets a script tell a mistake in its own call from a package or file that
    // failed.
    return 2;
  } catch (const std::exception& e) {
    // Takes the commands' own errors and those of the standard library alike, such as running out
    // of memory, so that they end in a message and an exit code instead of an abort.
    printError(e.what());
    return 1;
  }
}
