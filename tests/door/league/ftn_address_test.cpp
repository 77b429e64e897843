/*
 * Runs tables of FTN address texts through ParseFtnAddress, then hands the result to
 * FtnAddressText, SameBoard or BsoPlaceOf. A refused text must leave a problem message, an
 * accepted one none. Network names come back in lower case, whatever case they were given in.
 */
#include "door/league/ftn_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressCase {
  std::string Text;
  bool Valid;
  std::string Shown;  // as the door writes it back
};

TEST(FtnAddress, TextsAreTakenWholeOrNotAtAll) {
  // Numbers run up to 65535 and lose leading zeros, so 021:01/0101 comes back as 21:1/101. Point 0
  // is the node itself and is not written. Zone 0 is refused, though net 0 and node 0 pass.
  const AddressCase cases[] = {
      {"21:1/101", true, "21:1/101"},
      {"21:1/101@testnet", true, "21:1/101@testnet"},
      {"21:1/101.5@TestNet", true, "21:1/101.5@testnet"},
      {"21:1/101.0", true, "21:1/101"},
      {"65535:65535/65535.65535@a-b_c.d", true, "65535:65535/65535.65535@a-b_c.d"},
      {"2:0/0", true, "2:0/0"},
      {"0:1/101", false, ""},
      {"65536:1/1", false, ""},
      {"21:1/101.", false, ""},
      {"21:1/101@", false, ""},
      {"21:1", false, ""},
      {"21:1/", false, ""},
      {"21/1:101", false, ""},
      {"21:1/101 ", false, ""},
      {" 21:1/101", false, ""},
      {"21:1/101@test net", false, ""},
      {"21:1/101@" + std::string(33, 'a'), false, ""},
      {"021:01/0101", true, "21:1/101"},
      {"123456:1/1", false, ""},
      {"21:1/-1", false, ""},
      {"", false, ""},
  };
  for (const AddressCase& c : cases) {
    FtnAddress a;
    std::string problem;
    EXPECT_EQ(ParseFtnAddress(c.Text, a, problem), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(FtnAddressText(a), c.Shown);
      EXPECT_TRUE(problem.empty());
    } else {
      EXPECT_NE(problem.find("is not an FTN address"), std::string::npos) << problem;
    }
  }
}

// Uses EXPECT because gtest's ASSERT macros need a void function, so the caller goes on even after
// a failed parse.
FtnAddress Parsed(std::string_view text) {
  FtnAddress a;
  std::string problem;
  EXPECT_TRUE(ParseFtnAddress(text, a, problem)) << text;
  return a;
}

// A network name counts only when both addresses give one, so sameness is not transitive.
TEST(FtnAddress, ABoardIsTheSameWithOrWithoutItsNetworksName) {
  EXPECT_TRUE(SameBoard(Parsed("21:1/101@testnet"), Parsed("21:1/101")));
  EXPECT_TRUE(SameBoard(Parsed("21:1/101@TESTNET"), Parsed("21:1/101@testnet")));
  EXPECT_FALSE(SameBoard(Parsed("21:1/101@testnet"), Parsed("21:1/101@othernet")));
  EXPECT_FALSE(SameBoard(Parsed("21:1/101"), Parsed("21:1/101.1")));
  EXPECT_FALSE(SameBoard(Parsed("21:1/101"), Parsed("22:1/101")));
}

TEST(FtnAddress, TheOutboundPlacesNodesPointsAndOtherZonesAsBsoDoes) {
  struct PlaceCase {
    std::string Address;
    std::string Zone, Point, Base;
  };
  const PlaceCase cases[] = {
      {"21:1/101", "", "", "00010065"},
      {"21:1/101.5", "", "00010065.pnt", "00000005"},
      {"21:65535/255", "", "", "ffff00ff"},
      {"2:5020/1042", ".002", "", "139c0412"},
      {"2:5020/1042.17", ".002", "139c0412.pnt", "00000011"},
  };
  for (const PlaceCase& c : cases) {
    // With 21 as the home zone, zone 2 gets the suffix .002. Base is net and node in four hex
    // digits each, so 5020/1042 gives 139c0412; for a point that becomes the .pnt folder and Base
    // is the point, 17 giving 00000011.
    const BsoPlace place = BsoPlaceOf(Parsed(c.Address), 21);
    EXPECT_EQ(place.ZoneFolder, c.Zone) << c.Address;
    EXPECT_EQ(place.PointFolder, c.Point) << c.Address;
    EXPECT_EQ(place.Base, c.Base) << c.Address;
  }
}

}  // namespace
