#include "app/option_table.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::SourceDir;

// Every option's form, in the table's order.
std::vector<std::string> TableForms() {
  std::vector<std::string> forms;
  for (const OptionRecord& option : kOptionTable) forms.push_back(OptionForm(option));
  return forms;
}

// The first cells of the README's option table, the rows under the header
// "| option | meaning |" up to the first line that is no row, without the
// backquotes around them.
std::vector<std::string> ReadmeForms() {
  std::istringstream readme(ReadFile(SourceDir() + "/README.md"));
  std::vector<std::string> forms;
  std::string line;
  while (std::getline(readme, line) && line != "| option | meaning |") {
  }
  std::getline(readme, line);  // the header's |---|---| line
  while (std::getline(readme, line) && line.starts_with("| `")) {
    size_t end = line.find("` |");
    forms.push_back(line.substr(3, end == std::string::npos ? std::string::npos : end - 3));
  }
  return forms;
}

// The tags of the man page's OPTIONS section, the line after each .TP up
// to the next section, as man shows them: the macro's arguments run
// together (a blank outside quotes only parts them), without the quotes
// and the escapes of the hyphens.
std::vector<std::string> ManPageForms() {
  std::istringstream page(ReadFile(SourceDir() + "/doc/vektic.1"));
  std::vector<std::string> forms;
  std::string line;
  while (std::getline(page, line) && line != ".SH OPTIONS") {
  }
  while (std::getline(page, line) && !line.starts_with(".SH ")) {
    if (line != ".TP" || !std::getline(page, line)) continue;
    std::string tag = line.substr(line.find(' ') + 1);
    std::string form;
    bool quoted = false;
    for (size_t i = 0; i < tag.size(); ++i) {
      if (tag[i] == '"') {
        quoted = !quoted;
      } else if (tag[i] != ' ' || quoted) {
        if (tag.compare(i, 2, "\\-") != 0) form += tag[i];  // else the hyphen follows
      }
    }
    forms.push_back(form);
  }
  return forms;
}

TEST(OptionTableTest, EachOptionIsOneRowOfItsOwnKind) {
  std::set<std::string> names;
  std::set<OptionKind> kinds;
  for (const OptionRecord& option : kOptionTable) {
    EXPECT_TRUE(option.name.starts_with("--")) << option.name;
    EXPECT_TRUE(names.insert(std::string(option.name)).second) << option.name;
    EXPECT_TRUE(kinds.insert(option.kind).second) << option.name;
    EXPECT_EQ(FindOption(option.name), &option) << option.name;
    EXPECT_FALSE(option.help.empty()) << option.name;
  }
  EXPECT_EQ(FindOption("--bogus"), nullptr);
  EXPECT_EQ(FindOption("--AREAS"), nullptr);
  EXPECT_EQ(OptionForm(kOptionTable[0]), "--areas FILE");
}

// An option added, renamed or dropped in the table and not in a document,
// or the other way round, fails here: both documents give every option's
// name and value in the table's order.
TEST(OptionTableTest, TheReadmeAndTheManPageListTheTablesOptions) {
  EXPECT_EQ(ReadmeForms(), TableForms());
  EXPECT_EQ(ManPageForms(), TableForms());
}

}  // namespace
