// Routing by area: the areas file, which gives each file echo the folder
// its files are copied to and the listing their entries go to, and the
// choice of one of them for a TIC's Area.
#ifndef VEKTIC_APP_AREAS_H_
#define VEKTIC_APP_AREAS_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "platform/base/short_string.h"

// One line of the areas file.
struct AreaRoute {
  std::string tag;      // without leading and trailing blanks, a-z as A-Z
  ShortString folder;   // the copy destination, ending in a separator
  ShortString listing;  // the listing, as the line gives it
  int line = 0;         // its line in the areas file
  // Why the line serves none of its TICs, "" when it serves them: its
  // folder, or its listing's folder, did not exist when the file was read
  // ("folder /srv/x does not exist").
  std::string missing;
};

// The routes of the run.  LoadAreasFile fills it once, before the first
// job; nothing changes it afterwards.  Invariant: no two routes share a
// tag, every folder of a route whose `missing` is "" was an existing
// folder and its listing's folder an existing folder when the file was
// read, `has_rest` tells whether
// `rest` holds the line of the tag "*", and every line of `options` holds
// an option that OptionLineFault lets pass, in the order of the file.
struct AreaTableRecord {
  std::vector<AreaRoute> routes;
  bool has_rest = false;
  AreaRoute rest;
  std::vector<OptionLine> options;
};

extern AreaTableRecord AreaTable;

// Reads and checks the areas file `name` (false `whole`: the name was cut
// and names no file) into AreaTable.  On the first fault gives false, with
// `*fault` the one line that names the file, the line number and the
// fault: the file missing or unreadable, a line of other than three
// fields, an unterminated quote, a tag given twice, a folder that is no
// folder, a path DOS cannot take, an option line that OptionLineFault
// refuses.  A line whose folder or listing's folder does not exist is no
// fault: its route is kept with `missing` saying so, and serves no TIC,
// so that one area whose folder is still to be made stops no other.  A
// line whose
// first characters but blanks are "--" is an option line, kept in
// AreaTable.options for TakeOptionLines.  Reads nothing but the file and
// the folders' status.
bool LoadAreasFile(const ShortString& name, bool whole, std::string* fault);

// The route for a TIC's `area`: the line whose tag equals it without its
// leading and trailing blanks and regardless of letter case, else the "*"
// line; nullptr when there is neither.  Cannot fail.
const AreaRoute* FindRoute(std::string_view area);

// `area` without its leading and trailing blanks and tabs.  Cannot fail.
std::string_view TrimBlanks(std::string_view area);

#endif  // VEKTIC_APP_AREAS_H_
