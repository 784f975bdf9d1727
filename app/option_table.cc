// Looking options up in their table, and the form they are written in.
#include "app/option_table.h"

const OptionRecord* FindOption(std::string_view word) {
  for (const OptionRecord& option : kOptionTable) {
    if (option.name == word) return &option;
  }
  return nullptr;
}

std::string OptionForm(const OptionRecord& option) {
  std::string form(option.name);
  if (!option.value.empty()) {
    form += ' ';
    form += option.value;
  }
  return form;
}
