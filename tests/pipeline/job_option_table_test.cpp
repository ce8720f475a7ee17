// The option table's own consistency: what the front ends are checked
// against (tests/options) must itself hold together.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "job_option_table.h"
#include "option_values.h"

namespace zelvane {
namespace {

// "--keep-orientation" -> "keepOrientation", the module's names for zlvconvert's.
std::string CamelCase(const std::string& longName) {
    std::string name;
    bool upper = false;
    for (char c : longName.substr(2)) {
        if (c == '-') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return name;
}

TEST(JobOptionTableTest, EachOptionIsFoundByEachOfItsNames) {
    std::set<std::string> moduleNames;
    for (const JobOption& option : JobOptionTable()) {
        SCOPED_TRACE(option.spelling.longName);
        EXPECT_EQ(JobOptionNamed(option.spelling.longName), &option);
        EXPECT_EQ(JobOptionOfModule(option.moduleName), &option);
        EXPECT_EQ(option.moduleName, CamelCase(option.spelling.longName));
        EXPECT_TRUE(moduleNames.insert(option.moduleName).second) << "a module name twice";
        // A value's name in --help exactly when it takes one.
        EXPECT_EQ(option.spelling.valueName != nullptr, option.spelling.kind != OptionValueKind::None);
        // Each front end has it, or says why not.
        EXPECT_NE(option.cmake.name == nullptr, option.cmake.leftOutBecause == nullptr);
        EXPECT_NE(option.page.name == nullptr, option.page.leftOutBecause == nullptr);
    }
    EXPECT_EQ(JobOptionNamed("--output"), nullptr);  // the command line's own
    EXPECT_EQ(JobOptionOfModule("name"), nullptr);   // the module's own
}

// The words offered (by the completion, the module's types) are the ones
// the readers take, and a word outside them is refused.
TEST(JobOptionTableTest, TheReadersTakeEveryWordOfTheirRowAndNoOther) {
    for (const JobOption& option : JobOptionTable()) {
        const OptionSpelling& spelling = option.spelling;
        const bool ofWords = spelling.kind == OptionValueKind::Word || spelling.kind == OptionValueKind::WordList;
        SCOPED_TRACE(spelling.longName);
        EXPECT_EQ(ofWords, !spelling.words.empty());
        std::string all;
        for (const std::string& word : spelling.words) {
            JobOptions options;
            EXPECT_NO_THROW(option.apply(options, word)) << word;
            all += (all.empty() ? "" : ",") + word;
        }
        JobOptions options;
        if (spelling.kind == OptionValueKind::WordList) {
            EXPECT_NO_THROW(option.apply(options, all));
        }
        if (ofWords) {
            EXPECT_THROW(option.apply(options, "no-such-word"), OptionValueError);
        }
    }
}

}  // namespace
}  // namespace zelvane
