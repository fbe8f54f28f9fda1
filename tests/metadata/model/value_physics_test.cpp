/*
 * Pins the packed formats of value physics, link descriptors, node information and icon cells to
 * literal values. Where parts are packed into a byte or descriptor, the result is compared with an
 * exact number and the parts are read back, so a layout change that packing and unpacking share
 * still fails. The icon test sends a cell through hex text and back and checks that malformed text
 * is refused. The tests share no state.
 */
#include "metadata/model/value_physics.h"

#include <gtest/gtest.h>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

struct PhysCase {
  std::uint8_t isArray, element, method, complex, byte;
};

TEST(ValuePhysicsTest, NamedPhysicsPackAndUnpack) {
  const PhysCase cases[] = {
      {0, 0, 0, 0, PhysSingle},       {0, 0, 1, 0, PhysSingleRef},
      {0, 0, 0, 1, PhysInterval},     {1, 0, 0, 0, PhysArray},
      {0, 1, 0, 0, PhysInnerList},    {0, 2, 0, 0, PhysOuterList},
      {0, 2, 1, 0, PhysOuterListRef}, {1, 0, 1, 0, PhysArrayRef},
      {1, 2, 1, 0, PhysArrayOuterListRef},
  };
  // Runs parallel to cases, so both lists must keep the same order. Bit 7 is the array flag, bits
  // 4 to 6 the element kind, bit 3 the method and bit 2 the complex flag: array 1, element 2,
  // method 1 gives 0x80 + 0x20 + 0x08 = 0xA8.
  const std::uint8_t expectedBytes[] = {0x00, 0x08, 0x04, 0x80, 0x10, 0x20, 0x28, 0x88, 0xA8};
  int i = 0;
  for (const PhysCase& c : cases) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expectedBytes[i++], c.byte);
    EXPECT_EQ(c.byte, MakeValPhys(c.isArray, c.element, c.method, c.complex));
    // The word holds one part per byte, array in the lowest and complex in the highest.
    std::uint32_t word = UnpackValPhys(c.byte);
    EXPECT_EQ(std::uint32_t{c.isArray} | (std::uint32_t{c.element} << 8) |
                  (std::uint32_t{c.method} << 16) | (std::uint32_t{c.complex} << 24),
              word);
    EXPECT_EQ(c.byte, PackValPhys(word));
    EXPECT_EQ(c.isArray, Phys_Get_Array(c.byte));
    EXPECT_EQ(c.element, Phys_Get_Element(c.byte));
    EXPECT_EQ(c.method, Phys_Get_Method(c.byte));
    EXPECT_EQ(c.complex, Phys_Get_Complex(c.byte));
  }
  EXPECT_EQ(0x00010201u, UnpackValPhys(0xA8));
}

TEST(ValuePhysicsTest, LowBitsAreNotPhysics) {
  // 0x08 and 0x0B differ only in the two low bits, which do not count; 0x0C sets the complex bit,
  // so its kind differs.
  EXPECT_TRUE(SameValPhysKind(0x08, 0x0B));
  EXPECT_FALSE(SameValPhysKind(0x08, 0x0C));
  EXPECT_EQ(0xA8, ValPhysKind(0xAB));
  EXPECT_EQ(0, UnpackValPhys(0x03));
  // The element kind takes three bits; an unused kind does not leak into the array flag.
  EXPECT_EQ(7, Phys_Get_Element(0x70));
  EXPECT_EQ(0, Phys_Get_Array(0x70));
}

TEST(ValuePhysicsTest, ListPhysics) {
  // Element kinds 1 and 2 are lists whatever the array and method bits say: 0xA8 is one, while
  // 0x30 (kind 3) is not.
  const struct {
    std::uint8_t b;
    bool list;
  } cases[] = {{0x20, true}, {0x10, true}, {0x80, false}, {0x28, true}, {0x30, false},
               {0x00, false}, {0xA8, true}};
  for (auto c : cases) EXPECT_EQ(c.list, IsListPhys(c.b)) << int(c.b);
}

TEST(LinkDescriptorTest, BytesAreSetOneAtATime) {
  TAttrLink link = 0;
  link = SetLinkMultiplicity(link, 3);
  link = SetLinkRelKind(link, rkSingleInv);
  link = SetLinkDirection(link, 1);
  link = SetLinkRole(link, lrRelationEnd);
  // From the lowest byte up: multiplicity 3, kind 9, direction 1, role 1. Setting the kind again
  // must clear the old byte first, since 9 OR 4 would leave 0x0D.
  EXPECT_EQ(0x01010903ull, link);
  link = SetLinkRelKind(link, rkChain);
  EXPECT_EQ(0x01010403ull, link);
  EXPECT_EQ(3, LinkMultiplicity(link));
  EXPECT_EQ(rkChain, LinkRelKind(link));
  EXPECT_EQ(1, LinkDirection(link));
  EXPECT_TRUE(LinkIsRelationEnd(link));

  // Reserved bytes travel with the descriptor and are left alone by the setters.
  TAttrLink withReserved = 0xDEADBEEF00000000ull;
  EXPECT_EQ(0xDEADBEEF02000000ull, SetLinkRole(withReserved, lrSorting));

  // A role byte of 2 marks a sorting even with kind byte 0.
  EXPECT_TRUE(LinkIsSorting(SetLinkRole(0, lrSorting)));
  EXPECT_EQ(rkBUNG, LinkRelKind(SetLinkRole(0, lrSorting)));
}

TEST(LinkDescriptorTest, StoredLittleEndian) {
  const std::uint8_t bytes[8] = {5, 2, 0, 1, 0x11, 0x22, 0x33, 0x44};
  TAttrLink link = LinkFromBytes(bytes);
  EXPECT_EQ(5, LinkMultiplicity(link));
  EXPECT_EQ(rkEmbedding, LinkRelKind(link));
  EXPECT_EQ(0x4433221101000205ull, link);
  std::uint8_t back[8];
  LinkToBytes(link, back);
  EXPECT_EQ(0, std::memcmp(bytes, back, 8));
}

TEST(NodeInfoTest, Layout) {
  std::uint8_t b = 0x1C;
  // The state takes the two low bits, so the three flag bits of 0x1C survive while the state goes
  // from 0 to 1 and then to 3.
  SetDataState(b, dsHidden);
  EXPECT_EQ(0x1D, b);
  SetDataState(b, 3);
  EXPECT_EQ(0x1F, b);
  EXPECT_EQ(3, DataStateOf(b));

  const struct {
    std::uint8_t state;
    bool flag2;
    std::uint8_t expected;
  } cases[] = {{0, false, 0x00}, {1, false, 0x01}, {2, false, 0x02}, {3, false, 0x03},
               {0, true, 0x04},  {3, true, 0x07}};
  for (auto c : cases) EXPECT_EQ(c.expected, MakeNodeInfo(c.state, c.flag2));
  for (int s = 0; s < 4; ++s) EXPECT_EQ(MakeNodeInfo(s, false), NodeInfoStates[s]);

  std::uint8_t f = 0;
  SetNodeFlag3(f, true);
  EXPECT_EQ(0x08, f);
  SetNodeFlag4(f, true);
  EXPECT_EQ(0x18, f);
  SetNodeFlag3(f, false);
  EXPECT_EQ(0x10, f);
  EXPECT_FALSE(NodeFlag2Of(f));
  EXPECT_FALSE(NodeFlag3Of(f));
  EXPECT_TRUE(NodeFlag4Of(f));
  SetNodeFlag2(f, true);
  EXPECT_TRUE(NodeFlag2Of(f));
  EXPECT_EQ(0, DataStateOf(f));

  int data = 0;
  EXPECT_EQ(1, NodePresenceCode(&data));
  EXPECT_EQ(2, NodePresenceCode(nullptr));
}

TEST(IconCellTest, HexRoundTripAndDamagedText) {
  PCell icon = StringToCell("картинка");
  std::string hex = IconCellToHex(icon);
  PCell back = HexToIconCell(hex);
  EXPECT_TRUE(SameIconCell(icon, back));
  PCell copy = CopyIconCell(icon);
  EXPECT_NE(copy, icon);
  EXPECT_TRUE(SameIconCell(icon, copy));
  EXPECT_EQ(nullptr, CopyIconCell(nullptr));
  EXPECT_EQ(nullptr, HexToIconCell(""));
  EXPECT_TRUE(SameIconCell(nullptr, nullptr));
  EXPECT_FALSE(SameIconCell(icon, nullptr));

  // The first text has an odd number of digits and the second no hex digits; the rest are valid
  // hex, so only a check of the decoded bytes can refuse them.
  const char* damaged[] = {"0", "zz", "0100", "ffffff7f", "08000008aa"};
  for (const char* text : damaged)
    EXPECT_THROW_MSG(HexToIconCell(text), EKRException, "Неверный код значка");
  // A hex text whose size field claims more than its bytes.
  std::string truncated = hex.substr(0, hex.size() - 2);
  EXPECT_THROW_MSG(HexToIconCell(truncated), EKRException, "Неверный код значка");

  // Takes the pointer by reference and clears it. The three cells are separate allocations, so
  // each is freed once.
  FreeIconCell(icon);
  EXPECT_EQ(nullptr, icon);
  FreeIconCell(back);
  FreeIconCell(copy);
}

}  // namespace
}  // namespace kr
