// What `cmake --install` put into a temporary DESTDIR, for the prefix in
// VELNOR_TEST_INSTALL_PREFIX (the configured one, or one given to `cmake --install --prefix`):
// exactly the programs, desktop entries, icons, instructions document and udev rule, each usable
// and naming the folders of that prefix; and Plotwick's Help, started in the working folder of
// its installed desktop entry, handing the installed document to the desktop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSvgRenderer>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "form_main.h"
#include "scratch.h"
#include "scripted.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
const std::string kInstructions = "Plotwick Instructions.pdf";

// A missing variable is recorded as a failure but yields an empty string, so the test continues
// and the checks built on it fail.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) ADD_FAILURE() << name << " is not set";
    return value ? value : "";
}

// The DESTDIR of the install under test.
std::string Root() {
    return Environment("VELNOR_TEST_INSTALL_ROOT");
}

// An install folder as GNUInstallDirs gives it: relative to the prefix unless absolute.
std::string Folder(const std::string& folder) {
    // operator/ keeps an absolute folder unchanged and joins a relative one to the prefix. For
    // example, prefix /opt/v with "bin" gives /opt/v/bin, while "/etc/udev" stays /etc/udev.
    // lexically_normal drops dot segments and doubled separators so the result compares equal as a
    // string.
    return (fs::path(Environment("VELNOR_TEST_INSTALL_PREFIX")) / folder)
        .lexically_normal()
        .string();
}

// A path of the installed system, inside the temporary DESTDIR.
fs::path Installed(const std::string& absolutePath) {
    // Plain concatenation, because operator/ with an absolute right side would discard the root:
    // root /tmp/d and /usr/bin/Plotwick give /tmp/d/usr/bin/Plotwick.
    return fs::path(Root() + absolutePath);
}

struct Finished {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Both channels are merged into output. If the program cannot start or runs past 60 s, exitCode
// stays -1 and output holds Qt's error string.
Finished RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Finished run;
    if (!process.waitForFinished(60000)) {
        run.output = "did not finish: " + process.errorString().toStdString();
        return run;
    }
    // A crash counts as -1, so a check for exit code 0 fails.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll().toStdString();
    return run;
}

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> ReadEntry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    // Each line is split at its first '=', so values may contain '='. Lines before any group, and
    // keys of other groups, are ignored. A repeated key keeps its last value.
    std::istringstream lines(scratch::FileText(path));
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        // Every group header resets the flag; only the exact "[Desktop Entry]" header sets it.
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (inEntry && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

std::string Bin() {
    return Folder(VELNOR_BINDIR);
}
std::string Applications() {
    return Folder(VELNOR_DATADIR) + "/applications";
}
std::string Icons() {
    return Folder(VELNOR_DATADIR) + "/icons/hicolor";
}
// The programs' data folder, which holds the instructions.
std::string Data() {
    return Folder(VELNOR_DATA_DIR);
}
std::string UdevRules() {
    return Folder(VELNOR_UDEV_RULES_DIR);
}

TEST(InstalledTree, HoldsExactlyTheProgramsEntriesIconsDocumentAndRule) {
    // Expected entries are absolute paths of the installed system, without the DESTDIR.
    std::vector<std::string> expected = {
        Bin() + "/Plotwick",
        Bin() + "/Dialwick",
        Applications() + "/plotwick.desktop",
        Applications() + "/dialwick.desktop",
        Data() + "/" + kInstructions,
        UdevRules() + "/70-velnor-usb-qx770.rules",
    };
    for (const char* icon : {"plotwick", "dialwick"}) {
        expected.push_back(Icons() + "/scalable/apps/" + icon + ".svg");
        for (int size : kIconSizes) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            expected.push_back(Icons() + "/" + folder + "/apps/" + icon + ".png");
        }
    }
    std::vector<std::string> found;
    // Stripping the root length yields the same absolute form. Directories are skipped, so empty
    // folders pass but any extra file fails the comparison.
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
        if (entry.is_directory()) continue;
        found.push_back(entry.path().string().substr(Root().size()));
    }
    // Directory iteration order is unspecified, so both lists are sorted before comparing.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST(InstalledTree, ProgramsAreExecutable) {
    for (const char* program : {"Plotwick", "Dialwick"}) {
        const fs::perms perms = fs::status(Installed(Bin() + "/" + program)).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << program;
    }
}

TEST(InstalledTree, EveryIconPngHasTheSizeOfItsFolderAndTheSvgRenders) {
    for (const char* icon : {"plotwick", "dialwick"}) {
        const fs::path svg = Installed(Icons() + "/scalable/apps/" + icon + ".svg");
        EXPECT_TRUE(QSvgRenderer(Q(svg)).isValid()) << svg;
        for (int size : kIconSizes) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            const fs::path png = Installed(Icons() + "/" + folder + "/apps/" + icon + ".png");
            const QImage image(Q(png));
            // Stops this test at the first unreadable image, since its size and pixel checks would
            // mean nothing.
            ASSERT_FALSE(image.isNull()) << png;
            EXPECT_EQ(image.size(), QSize(size, size)) << png;
            EXPECT_TRUE(image.hasAlphaChannel()) << png;
            // Drawn, not empty: the centre of every icon is opaque.
            EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << png;
        }
    }
}

TEST(InstalledTree, UdevRuleIsTheOneTheDriverShips) {
    // Compared byte for byte against the rule file given to the build.
    EXPECT_EQ(scratch::FileText(Installed(UdevRules() + "/70-velnor-usb-qx770.rules")),
              scratch::FileText(VELNOR_SHIPPED_UDEV_RULE));
}

TEST(DesktopEntries, DesktopFileValidateAcceptsBothWithoutRemarks) {
    for (const char* entry : {"plotwick.desktop", "dialwick.desktop"}) {
        const Finished run =
            RunProgram("desktop-file-validate", {Q(Installed(Applications() + "/" + entry))});
        EXPECT_EQ(run.exitCode, 0) << entry << ": " << run.output;
        // desktop-file-validate may print hints and still exit 0, so empty output is required as
        // well.
        EXPECT_THAT(run.output, IsEmpty()) << entry;
    }
}

// Plotwick starts in the folder of its instructions, where its Help looks for them; Dialwick
// needs no folder of its own.
TEST(DesktopEntries, StartTheInstalledProgramWherePlotwicksInstructionsAre) {
    struct Case {
        const char* entry;
        const char* name;
        const char* program;
        const char* icon;
        bool startsInTheInstructionsFolder;
    };
    for (const Case& c : {Case{"plotwick.desktop", "Plotwick", "Plotwick", "plotwick", true},
                          Case{"dialwick.desktop", "Dialwick", "Dialwick", "dialwick", false}}) {
        SCOPED_TRACE(c.entry);
        std::map<std::string, std::string> keys =
            ReadEntry(Installed(Applications() + "/" + c.entry));
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(keys["Name"], c.name);
        EXPECT_FALSE(keys["GenericName"].empty());
        EXPECT_FALSE(keys["Comment"].empty());
        EXPECT_THAT(keys["Categories"], HasSubstr("Science;"));
        EXPECT_EQ(keys["Terminal"], "false");
        // The class of the program's windows, by which the desktop puts them under the entry.
        EXPECT_EQ(keys["StartupWMClass"], c.name);

        // A path with a blank is quoted, one without is not.
        const std::string program = Bin() + "/" + c.program;
        // Any character outside this set counts as needing quotes, not only a blank.
        // /usr/bin/Plotwick is expected bare, while /opt/my app/bin/Plotwick is expected in double
        // quotes.
        const bool quoted =
            program.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") !=
            std::string::npos;
        EXPECT_EQ(keys["Exec"], quoted ? "\"" + program + "\"" : program);
        EXPECT_TRUE(fs::is_regular_file(Installed(program)));

        if (c.startsInTheInstructionsFolder) {
            EXPECT_EQ(keys["Path"], Data());
            EXPECT_TRUE(fs::is_regular_file(Installed(keys["Path"] + "/" + kInstructions)));
        } else {
            // count is used because operator[] would insert an empty Path and hide its absence.
            EXPECT_EQ(keys.count("Path"), 0u) << keys["Path"];
        }

        EXPECT_EQ(keys["Icon"], c.icon);
        EXPECT_TRUE(fs::is_regular_file(Installed(Icons() + "/scalable/apps/" + c.icon + ".svg")));
    }
}

TEST(InstructionsPdf, IsAPdfWithItsTitlePagesAndTheTwoWindowPictures) {
    const fs::path pdf = Installed(Data() + "/" + kInstructions);
    EXPECT_EQ(scratch::FileText(pdf).substr(0, 5), "%PDF-");

    const Finished info = RunProgram("pdfinfo", {Q(pdf)});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("Title:           Plotwick Instructions\n"));
    const auto pages = info.output.find("Pages:");
    ASSERT_NE(pages, std::string::npos);
    // stoi skips the blanks after "Pages:" and stops at the end of the number.
    EXPECT_GE(std::stoi(info.output.substr(pages + 6)), 3) << info.output;

    // pdfimages lists two header lines, then one line per picture.
    const Finished images = RunProgram("pdfimages", {"-list", Q(pdf)});
    ASSERT_EQ(images.exitCode, 0) << images.output;
    // Counting newlines: four lines mean two header lines plus two pictures.
    const auto lines = std::count(images.output.begin(), images.output.end(), '\n');
    EXPECT_EQ(lines - 2, 2) << images.output;
}

TEST(InstructionsPdf, TextHoldsEverySectionTitle) {
    const Finished text =
        RunProgram("pdftotext", {"-enc", "UTF-8", Q(Installed(Data() + "/" + kInstructions)), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    for (const char* title :
         {"Plotwick Instructions", "Connecting the counter", "The reading and its units",
          "Averaging time", "The chart", "Span and maximum", "Statistics and accumulated counts",
          "The alarm", "Data files", "Images, printing and the clipboard", "The meter: Dialwick",
          "Settings and where they live", "The simulated counter", "Help, About and updates",
          "Troubleshooting"}) {
        // The appended newline means each title must end a line of the extracted text, not merely
        // occur inside a sentence.
        EXPECT_THAT(text.output, HasSubstr(std::string(title) + "\n")) << title;
    }
    for (const char* phrase : {"CPM (uncomp)", "µSv/hr", "A corrupt line is",
                               "The counter is listed but will not open."}) {
        EXPECT_THAT(text.output, HasSubstr(phrase)) << phrase;
    }
}

TEST(InstructionsPdf, IsTheDocumentTheBuildMade) {
    // Byte equality with the file named by VELNOR_INSTRUCTIONS_PDF.
    EXPECT_EQ(scratch::FileText(Installed(Data() + "/" + kInstructions)),
              scratch::FileText(fs::path(VELNOR_INSTRUCTIONS_PDF)));
}

// Goes into a folder for the life of the object, as a program started there is.
class InFolder {
  public:
    // previous_ is taken before the change. If changing folder throws, no object exists, so no
    // restore is attempted.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

// Ampersands are removed on both levels, so "&Help" matches "Help". Returns null when the menu or
// the command is absent.
QAction* MenuCommand(QMainWindow& window, const QString& menuTitle, const QString& caption) {
    for (QAction* menuAction : window.menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu || menuAction->text().remove('&') != menuTitle) continue;
        for (QAction* action : menu->actions()) {
            if (action->text().remove('&') == caption) return action;
        }
    }
    return nullptr;
}

// Plotwick's window, started in the working folder of its installed desktop entry, with a home of
// its own.
class InstalledHelp : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::application();
        // Any other platform fails setup rather than skipping the test.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "meant to run on an X server";

        const std::string workingFolder =
            ReadEntry(Installed(Applications() + "/plotwick.desktop"))["Path"];
        ASSERT_FALSE(workingFolder.empty());
        // canonical throws if the folder does not exist, and resolves links and dot segments in
        // the path the tests compare against.
        folder_ = fs::canonical(Installed(workingFolder));
        // Held in an optional so the folder change happens only once the folder is known; the
        // previous folder is restored when the fixture is destroyed.
        startedThere_.emplace(folder_);
    }

    // Opens the window with the given shell, and chooses Help -> "Instructions/Help".
    void ChooseInstructions(os::Shell& shell) {
        // The window gets the scripted collaborators, except for the shell, which the caller
        // supplies.
        ui::Services services = seams.services();
        plotwick::TFormMain window(
            seams.driver, {services.boxes, services.dialogs, shell, services.tone, services.clock});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QAction* instructions = MenuCommand(window, "Help", "Instructions/Help");
        ASSERT_NE(instructions, nullptr);
        instructions->trigger();
    }

    const fs::path& Folder() const { return folder_; }

    ui::testing::ScriptedSeams seams;

  private:
    scratch::Home home_;
    fs::path folder_;
    std::optional<InFolder> startedThere_;
};

TEST_F(InstalledHelp, InstructionsFromTheEntrysWorkingFolderOpenTheInstalledDocument) {
    ChooseInstructions(seams.shell);

    // Exactly one open request is expected: the document's absolute path in the resolved working
    // folder.
    ASSERT_THAT(seams.shell.opened, ElementsAre((Folder() / kInstructions).string()));
    EXPECT_EQ(scratch::FileText(seams.shell.opened[0]).substr(0, 5), "%PDF-");
    // No message box may appear on success.
    EXPECT_THAT(seams.boxes.shown, IsEmpty());
}

// A desktop without xdg-open: the window shows nothing, standard error says why.
TEST_F(InstalledHelp, WithoutTheDesktopsOpenerTheWindowStaysSilentAndStandardErrorSaysWhy) {
    const scratch::Folder noPrograms;
    std::string said;
    {
        scratch::Environment withoutPrograms;
        // Inside this block, PATH names only a scratch folder, so xdg-open is not found on it.
        withoutPrograms.set("PATH", noPrograms.path().string());
        ::testing::internal::CaptureStderr();
        ChooseInstructions(os::desktopShell());
        said = ::testing::internal::GetCapturedStderr();
    }

    // Matches up to the opening parenthesis, because the reason text reported by the system
    // follows it.
    EXPECT_THAT(said, HasSubstr("Cannot open \"" + (Folder() / kInstructions).string() +
                                "\": xdg-open could not be started ("));
    EXPECT_THAT(said, HasSubstr("; it comes with the package xdg-utils.\n"));
    EXPECT_THAT(seams.boxes.shown, IsEmpty());
}

}  // namespace
