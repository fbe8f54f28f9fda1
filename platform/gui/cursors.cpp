/*
 * Converts cursor numbers to their names and back by searching one shared table, so both
 * directions agree.
 */
#include "platform/gui/cursors.h"

#include <array>
#include <utility>

namespace kr::plat {

namespace {

// crSize has the same number as crSizeAll and no entry, so that number yields "crSizeAll" and the
// name "crSize" is unknown.
constexpr std::array<std::pair<TCursor, const char*>, 22> kNames = {{
    {crDefault, "crDefault"},     {crNone, "crNone"},         {crArrow, "crArrow"},
    {crCross, "crCross"},         {crIBeam, "crIBeam"},       {crSizeNESW, "crSizeNESW"},
    {crSizeNS, "crSizeNS"},       {crSizeNWSE, "crSizeNWSE"}, {crSizeWE, "crSizeWE"},
    {crUpArrow, "crUpArrow"},     {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
    {crNoDrop, "crNoDrop"},       {crHSplit, "crHSplit"},     {crVSplit, "crVSplit"},
    {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"},   {crNo, "crNo"},
    {crAppStart, "crAppStart"},   {crHelp, "crHelp"},         {crHandPoint, "crHandPoint"},
    {crSizeAll, "crSizeAll"},
}};

}  // namespace

std::string CursorToString(TCursor cursor) {
  for (const auto& [value, name] : kNames) {
    if (value == cursor) return name;
  }
  return {};
}

// The match is exact, including case. On failure the output parameter keeps its old value, so a
// caller can preset a default.
bool StringToCursor(const std::string& name, TCursor& cursor) {
  for (const auto& [value, text] : kNames) {
    if (name == text) {
      cursor = value;
      return true;
    }
  }
  return false;
}

}  // namespace kr::plat
