#include "game/field.h"

#include "door/term/colors.h"
#include "door/term/output.h"
#include "platform/host/random.h"

namespace {

// One placement pass: how many prospects, how likely a show, and where it lies.
struct PlacementPass {
  PayZone Zone;
  int32_t CountBase, CountSpan;
  double ShowThreshold;   // a show when the draw is strictly greater
  double DepthThreshold;  // the fixed depth when the draw is strictly greater
  uint16_t FixedDepth;
  int32_t DepthBase, DepthSpan;
};

// The deep pass's fixed depth lies above its random range on purpose: such a
// show is always struck at the first drilling depth.
constexpr PlacementPass Passes[] = {
    {Shallow, 48, 25, 0.15, 0.4, 4000, 4000, 3001},
    {Medium, 24, 20, 0.4, 0.4, 7000, 7000, 3001},
    {Deep, 8, 12, 0.625, 0.625, 10000, 11000, 4001},
};

void PlaceProspects(const PlacementPass& pass) {
  const int32_t count = pass.CountBase + Random(pass.CountSpan);
  for (int32_t i = 0; i < count; ++i) {
    // At most 134 of the 150 cells are ever taken, so the search always ends.
    int row, col;
    do {
      row = 1 + Random(FieldRows);
      col = 1 + Random(FieldCols);
    } while (SiteAt(row, col).Prospect);
    Site& site = SiteAt(row, col);
    site.Prospect = true;
    site.Zone = pass.Zone;
    if (RandomFraction() > pass.ShowThreshold) {
      site.Show = true;
      if (RandomFraction() > pass.DepthThreshold)
        site.PayDepth = pass.FixedDepth;
      else
        site.PayDepth = static_cast<uint16_t>(pass.DepthBase + Random(pass.DepthSpan));
    } else {
      site.Show = false;
      site.PayDepth = 0;
    }
  }
}

}  // namespace

int32_t TargetDepth(PayZone zone) {
  switch (zone) {
    case Shallow:
      return 4500;
    case Medium:
      return 7500;
    case Deep:
      return 11000;
    default:
      return 0;
  }
}

std::string_view ZoneLetter(PayZone zone) {
  switch (zone) {
    case Shallow:
      return "S";
    case Medium:
      return "M";
    case Deep:
      return "D";
    default:
      return ".";
  }
}

std::string_view ZoneRangeText(PayZone zone) {
  switch (zone) {
    case Shallow:
      return "4000-7000";
    case Medium:
      return "7000-10000";
    case Deep:
      return "10000-15000";
    default:
      return "";
  }
}

std::string_view ZoneTargetText(PayZone zone) {
  switch (zone) {
    case Shallow:
      return "4500";
    case Medium:
      return "7500";
    case Deep:
      return "11000";
    default:
      return "";
  }
}

void ZoneColor(PayZone zone) {
  switch (zone) {
    case Shallow:
      DoorColor(LightCyan, White);
      break;
    case Medium:
      DoorColor(LightBlue, White);
      break;
    case Deep:
      DoorColor(Blue, White);
      break;
    default:
      DoorAttr(LightGray);
      break;
  }
}

void NewField() {
  TheGame.WellList.fill(WellSummary{});
  TheGame.Field.fill(Site{});
  TheGame.TotalReserves = 0;
  TheGame.QuitRequested = false;
  TheGame.WellNo = 1;
  TheGame.Cash = StartingCash;
  Randomize();
  for (const PlacementPass& pass : Passes) PlaceProspects(pass);
}
