/*
 * Finds a key's name by searching a small constant table, whose names are string literals, so the
 * returned view stays valid for the whole run.
 */
#include "platform/text/pc_keys.h"

std::string_view ExtendedKeyName(uint8_t scan) {
  struct Named {
    uint8_t Scan;
    std::string_view Name;
  };
  static constexpr Named Names[] = {
      {ScanF1, "F1"},     {ScanF2, "F2"},     {ScanF3, "F3"},     {ScanF4, "F4"},
      {ScanF5, "F5"},     {ScanF6, "F6"},     {ScanF7, "F7"},     {ScanF8, "F8"},
      {ScanF9, "F9"},     {ScanF10, "F10"},   {ScanF11, "F11"},   {ScanF12, "F12"},
      {ScanUp, "Up"},     {ScanDown, "Down"}, {ScanLeft, "Left"}, {ScanRight, "Right"},
      {ScanHome, "Home"}, {ScanEnd, "End"},   {ScanPgUp, "PgUp"}, {ScanPgDn, "PgDn"},
      {ScanIns, "Ins"},   {ScanDel, "Del"},
  };
  // F11 and F12 lie apart from the other codes, so entries are matched by value, not by position.
  for (const Named& n : Names)
    if (n.Scan == scan) return n.Name;
  return {};
}
