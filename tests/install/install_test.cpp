// What `cmake --install` put into the temporary DESTDIR: exactly the programs, desktop entries,
// icons, instructions document and udev rule, each usable; and Plotwick's Help, started in the
// working folder of its installed desktop entry, handing the installed document to the desktop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "form_main.h"
#include "scripted.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
const std::string kInstructions = "Plotwick Instructions.pdf";

// A path of the installed system, inside the temporary DESTDIR.
fs::path Installed(const std::string& absolutePath) {
    return fs::path(VELNOR_INSTALL_ROOT + absolutePath);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Finished {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

Finished RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Finished run;
    if (!process.waitForFinished(60000)) {
        run.output = "did not finish: " + process.errorString().toStdString();
        return run;
    }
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
    std::istringstream lines(ReadFile(path));
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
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

const std::string kApplications = std::string(VELNOR_DATADIR) + "/applications";
const std::string kIcons = std::string(VELNOR_DATADIR) + "/icons/hicolor";

TEST(InstalledTree, HoldsExactlyTheProgramsEntriesIconsDocumentAndRule) {
    std::vector<std::string> expected = {
        VELNOR_BINDIR "/Plotwick",           VELNOR_BINDIR "/Dialwick",
        kApplications + "/plotwick.desktop", kApplications + "/dialwick.desktop",
        VELNOR_DOCDIR "/" + kInstructions,   VELNOR_UDEV_RULES_DIR "/70-velnor-usb-qx770.rules",
    };
    for (const char* icon : {"plotwick", "dialwick"}) {
        expected.push_back(kIcons + "/scalable/apps/" + icon + ".svg");
        for (int size : kIconSizes) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            expected.push_back(kIcons + "/" + folder + "/apps/" + icon + ".png");
        }
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(VELNOR_INSTALL_ROOT)) {
        if (entry.is_directory()) continue;
        found.push_back(entry.path().string().substr(std::string(VELNOR_INSTALL_ROOT).size()));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST(InstalledTree, ProgramsAreExecutable) {
    for (const char* program : {"Plotwick", "Dialwick"}) {
        const fs::perms perms =
            fs::status(Installed(VELNOR_BINDIR "/" + std::string(program))).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << program;
    }
}

TEST(InstalledTree, EveryIconPngHasTheSizeOfItsFolderAndTheSvgRenders) {
    for (const char* icon : {"plotwick", "dialwick"}) {
        const fs::path svg = Installed(kIcons + "/scalable/apps/" + icon + ".svg");
        EXPECT_TRUE(QSvgRenderer(Q(svg)).isValid()) << svg;
        for (int size : kIconSizes) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            const fs::path png = Installed(kIcons + "/" + folder + "/apps/" + icon + ".png");
            const QImage image(Q(png));
            ASSERT_FALSE(image.isNull()) << png;
            EXPECT_EQ(image.size(), QSize(size, size)) << png;
            EXPECT_TRUE(image.hasAlphaChannel()) << png;
            // Drawn, not empty: the centre of every icon is opaque.
            EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << png;
        }
    }
}

TEST(InstalledTree, UdevRuleIsTheOneTheDriverShips) {
    EXPECT_EQ(ReadFile(Installed(VELNOR_UDEV_RULES_DIR "/70-velnor-usb-qx770.rules")),
              ReadFile(VELNOR_SHIPPED_UDEV_RULE));
}

TEST(DesktopEntries, DesktopFileValidateAcceptsBothWithoutRemarks) {
    for (const char* entry : {"plotwick.desktop", "dialwick.desktop"}) {
        const Finished run =
            RunProgram("desktop-file-validate", {Q(Installed(kApplications + "/" + entry))});
        EXPECT_EQ(run.exitCode, 0) << entry << ": " << run.output;
        EXPECT_THAT(run.output, IsEmpty()) << entry;
    }
}

TEST(DesktopEntries, StartTheInstalledProgramInTheFolderOfTheInstructions) {
    struct Case {
        const char* entry;
        const char* name;
        const char* program;
        const char* icon;
    };
    for (const Case& c : {Case{"plotwick.desktop", "Plotwick", "Plotwick", "plotwick"},
                          Case{"dialwick.desktop", "Dialwick", "Dialwick", "dialwick"}}) {
        SCOPED_TRACE(c.entry);
        std::map<std::string, std::string> keys =
            ReadEntry(Installed(kApplications + "/" + c.entry));
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(keys["Name"], c.name);
        EXPECT_FALSE(keys["GenericName"].empty());
        EXPECT_FALSE(keys["Comment"].empty());
        EXPECT_THAT(keys["Categories"], HasSubstr("Science;"));
        EXPECT_EQ(keys["Terminal"], "false");

        std::string exec = keys["Exec"];
        if (exec.starts_with('"')) exec = exec.substr(1, exec.size() - 2);
        EXPECT_EQ(exec, std::string(VELNOR_BINDIR) + "/" + c.program);
        EXPECT_TRUE(fs::is_regular_file(Installed(exec)));

        EXPECT_EQ(keys["Path"], VELNOR_DOCDIR);
        EXPECT_TRUE(fs::is_regular_file(Installed(keys["Path"] + "/" + kInstructions)));

        EXPECT_EQ(keys["Icon"], c.icon);
        EXPECT_TRUE(fs::is_regular_file(Installed(kIcons + "/scalable/apps/" + c.icon + ".svg")));
    }
}

TEST(InstructionsPdf, IsAPdfWithItsTitlePagesAndTheTwoWindowPictures) {
    const fs::path pdf = Installed(VELNOR_DOCDIR "/" + kInstructions);
    EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");

    const Finished info = RunProgram("pdfinfo", {Q(pdf)});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("Title:           Plotwick Instructions\n"));
    const auto pages = info.output.find("Pages:");
    ASSERT_NE(pages, std::string::npos);
    EXPECT_GE(std::stoi(info.output.substr(pages + 6)), 3) << info.output;

    // pdfimages lists two header lines, then one line per picture.
    const Finished images = RunProgram("pdfimages", {"-list", Q(pdf)});
    ASSERT_EQ(images.exitCode, 0) << images.output;
    const auto lines = std::count(images.output.begin(), images.output.end(), '\n');
    EXPECT_EQ(lines - 2, 2) << images.output;
}

TEST(InstructionsPdf, TextHoldsEverySectionTitle) {
    const Finished text = RunProgram(
        "pdftotext", {"-enc", "UTF-8", Q(Installed(VELNOR_DOCDIR "/" + kInstructions)), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    for (const char* title :
         {"Plotwick Instructions", "Connecting the counter", "The reading and its units",
          "Averaging time", "The chart", "Span and maximum", "Statistics and accumulated counts",
          "The alarm", "Data files", "Images, printing and the clipboard", "The meter: Dialwick",
          "Settings and where they live", "The simulated counter", "Help, About and updates",
          "Troubleshooting"}) {
        EXPECT_THAT(text.output, HasSubstr(std::string(title) + "\n")) << title;
    }
    for (const char* phrase : {"CPM (uncomp)", "µSv/hr", "A corrupt line is",
                               "The counter is listed but will not open."}) {
        EXPECT_THAT(text.output, HasSubstr(phrase)) << phrase;
    }
}

TEST(InstructionsPdf, IsTheDocumentTheBuildMade) {
    EXPECT_EQ(ReadFile(Installed(VELNOR_DOCDIR "/" + kInstructions)),
              ReadFile(fs::path(VELNOR_INSTRUCTIONS_PDF)));
}

// Goes into a folder for the life of the object, as a program started there is.
class InFolder {
  public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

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

TEST(InstalledHelp, InstructionsFromTheEntrysWorkingFolderOpenTheInstalledDocument) {
    ui::testing::application();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "meant to run on an X server";

    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));

    const std::string workingFolder =
        ReadEntry(Installed(kApplications + "/plotwick.desktop"))["Path"];
    ASSERT_FALSE(workingFolder.empty());
    const fs::path folder = fs::canonical(Installed(workingFolder));
    InFolder startedThere(folder);

    ui::testing::ScriptedSeams seams;
    plotwick::TFormMain window(seams.driver, seams.services());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAction* instructions = MenuCommand(window, "Help", "Instructions/Help");
    ASSERT_NE(instructions, nullptr);
    instructions->trigger();

    ASSERT_THAT(seams.shell.opened, ElementsAre((folder / kInstructions).string()));
    EXPECT_EQ(ReadFile(seams.shell.opened[0]).substr(0, 5), "%PDF-");
    EXPECT_THAT(seams.boxes.shown, IsEmpty());
}

}  // namespace
