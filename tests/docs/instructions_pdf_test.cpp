// The text of a typeset PDF as pdftotext reads it: each line of the source in it once, also
// where a page breaks inside a paragraph or a list item.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Finished {
    int exitCode = -1;
    std::string output;  // standard output; standard error when it failed
};

Finished RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Finished run;
    if (!process.waitForFinished(120000)) {
        run.output = "did not finish: " + process.errorString().toStdString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output =
        (run.exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError())
            .toStdString();
    return run;
}

int PageCount(const std::string& pdf) {
    const Finished info = RunProgram("pdfinfo", {QString::fromStdString(pdf)});
    const auto pages = info.output.find("Pages:");
    if (info.exitCode != 0 || pages == std::string::npos) return 0;
    return std::stoi(info.output.substr(pages + 6));
}

// The lines of text on each page from top to bottom, blanks between words shortened to one,
// without empty lines and without the page's footer.
std::vector<std::vector<std::string>> PagesText(const std::string& pdf) {
    std::vector<std::vector<std::string>> pages;
    const int count = PageCount(pdf);
    for (int page = 1; page <= count; ++page) {
        const QString number = QString::number(page);
        const Finished text =
            RunProgram("pdftotext", {"-layout", "-enc", "UTF-8", "-f", number, "-l", number,
                                     QString::fromStdString(pdf), "-"});
        EXPECT_EQ(text.exitCode, 0) << text.output;
        std::vector<std::string> lines;
        std::istringstream stream(text.output);
        for (std::string line; std::getline(stream, line);) {
            line = std::regex_replace(line, std::regex("[ \f]+"), " ");
            line.erase(0, line.find_first_not_of(' '));
            line.erase(line.find_last_not_of(' ') + 1);
            if (line.empty() || line.find(" — page ") != std::string::npos) continue;
            lines.push_back(line);
        }
        pages.push_back(lines);
    }
    return pages;
}

// The source's text as one line, without the marks of Markdown that do not reach the page.
std::string RunningText(const std::string& markdown) {
    std::string text = std::regex_replace(markdown, std::regex("\\*\\*|`"), "");
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every line of the PDF that is in it more than once, with its count in the PDF and in the
// source, where the source holds it fewer times; pages are numbered from 1.
std::vector<std::string> LinesInThePdfMoreOftenThanInTheSource(const std::string& pdf,
                                                               const std::string& markdown) {
    std::map<std::string, std::vector<int>> pagesOfLine;
    const auto pages = PagesText(pdf);
    for (std::size_t page = 0; page < pages.size(); ++page) {
        for (const std::string& line : pages[page]) pagesOfLine[line].push_back(int(page) + 1);
    }
    const std::string source = RunningText(markdown);
    std::vector<std::string> repeated;
    for (const auto& [line, onPages] : pagesOfLine) {
        if (onPages.size() < 2 || onPages.size() <= Occurrences(source, line)) continue;
        std::string where;
        for (int page : onPages) where += " " + std::to_string(page);
        repeated.push_back("\"" + line + "\" on pages" + where);
    }
    return repeated;
}

TEST(BuiltInstructions, HoldEachLineOfTheSourceOnce) {
    const std::string pdf = VELNOR_INSTRUCTIONS_PDF;
    ASSERT_GE(PageCount(pdf), 3);
    EXPECT_THAT(LinesInThePdfMoreOftenThanInTheSource(pdf, scratch::FileText(VELNOR_INSTRUCTIONS_SOURCE)),
                IsEmpty());
}

TEST(BuiltInstructions, SayWhichPortTheSimulatedCounterIsOn) {
    const Finished text = RunProgram("pdftotext", {"-enc", "UTF-8", VELNOR_INSTRUCTIONS_PDF, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    EXPECT_THAT(RunningText(text.output), HasSubstr("The simulated counter is on port 3"));
}

// A document whose every word is numbered: a paragraph of `lead` words, then six sections of a
// long paragraph, two list items and three numbered steps of many lines each, and a code block.
// The words are numbered in the order they are written.
class NumberedWords {
  public:
    explicit NumberedWords(int lead) {
        markdown_ = "# Counted\n\n";
        if (lead > 0) markdown_ += Words(lead) + "\n\n";
        for (int section = 0; section < 6; ++section) {
            markdown_ += "## Section " + std::to_string(section + 1) + "\n\n";
            markdown_ += Words(170 + 13 * section) + "\n\n";
            markdown_ += "- " + Words(90 + 7 * section) + "\n";
            markdown_ += "- " + Words(25) + "\n\n";
            for (int step = 1; step <= 3; ++step) {
                markdown_ += std::to_string(step) + ". ";
                markdown_ += Words(60 + 11 * section) + "\n";
            }
            markdown_ += "\n    " + Words(6) + "\n";
            markdown_ += "    " + Words(6) + "\n\n";
        }
    }

    const std::string& markdown() const { return markdown_; }
    int count() const { return next_; }

  private:
    // `words` numbered words, continuing the count.
    std::string Words(int words) {
        std::string text;
        for (int i = 0; i < words; ++i) {
            if (i > 0) text += ' ';
            text += "w" + std::to_string(next_++);
        }
        return text;
    }

    std::string markdown_;
    int next_ = 0;
};

// The page breaks of each case fall inside paragraphs, list items and numbered steps.
TEST(TypesetDocument, HoldsEveryWordOnceAndInOrderWhereverAPageBreaks) {
    const scratch::Folder folder;
    const std::string source = folder / "document.md";
    const std::string pdf = folder / "document.pdf";
    for (const int lead : {0, 50}) {
        SCOPED_TRACE("lead of " + std::to_string(lead) + " words");
        const NumberedWords document(lead);
        std::ofstream(source) << document.markdown();
        const Finished made = RunProgram(
            VELNOR_MAKE_PDF,
            {QString::fromStdString(source), QString::fromStdString(pdf), "Numbered words"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_GE(PageCount(pdf), 4);

        std::vector<int> words;
        std::map<std::string, int> stepNumbers;
        for (const auto& page : PagesText(pdf)) {
            for (const std::string& line : page) {
                std::istringstream stream(line);
                std::string word;
                if (stream >> word && std::regex_match(word, std::regex("[0-9]+\\."))) {
                    ++stepNumbers[word];
                }
                for (; stream; stream >> word) {
                    if (std::regex_match(word, std::regex("w[0-9]+")))
                        words.push_back(std::stoi(word.substr(1)));
                }
            }
        }

        std::map<int, int> times;
        for (const int word : words) ++times[word];
        std::vector<int> repeated, missing;
        for (const auto& [word, count] : times) {
            if (count > 1) repeated.push_back(word);
        }
        for (int word = 0; word < document.count(); ++word) {
            if (!times.count(word)) missing.push_back(word);
        }
        EXPECT_THAT(repeated, IsEmpty());
        EXPECT_THAT(missing, IsEmpty());
        EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
        // A step that goes on on the next page is not numbered there again.
        EXPECT_EQ(stepNumbers, (std::map<std::string, int>{{"1.", 6}, {"2.", 6}, {"3.", 6}}));
    }
}

}  // namespace
