// A deep comparison of two declarations by identifiers and field values, for round trips through
// the declaration record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/cells/cell_tree.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/entities/prop_records.h"
#include "support/text_print.h"

namespace kr::test {

// Gives a function as text, so that functions from two declarations can be compared without
// sharing objects. A key F with parameters a and b becomes F(a;b;), and a null function gives a
// fixed mark. The separator after each parameter keeps the pair a, b apart from a single ab.
inline std::string FuncText(const TFunctional* f) {
  if (!f) return "<none>";
  std::string text = FunctionalKey(f) + "(";
  for (const std::string& p : FunctionalParams(f)) text += p + ";";
  return text + ")";
}

// No tree reads back as an empty one: both mean that nothing is attached.
inline std::string PackedText(PConstCellTree tree) {
  // An empty tree is built when the argument is null, and it is held here because it must outlive
  // the packing on the next line.
  TCellHolder empty(tree ? nullptr : NewCellTree(0));
  TCellHolder packed(PackCellTree(tree ? tree : empty.get()));
  return CellToHex(packed.get());
}

inline void ExpectSameSocket(const TSocket& a, const TSocket& b, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.UID, b.UID);
  // The record has one mark for a removed or deleted socket and keeps nothing more of it: a
  // socket deleted in a session comes back removed, without its kind, links or conglomerate.
  const bool goneA = a.Removed || a.Deleted;
  // Folding both flags into one makes a socket with Deleted set match one that was read back with
  // Removed set.
  EXPECT_EQ(goneA, b.Removed || b.Deleted);
  if (goneA) return;
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Element, b.Element);
  EXPECT_EQ(a.Vector, b.Vector);
  EXPECT_EQ(a.Options, b.Options);
  EXPECT_EQ(a.FuncKind, b.FuncKind);
  EXPECT_EQ(a.ParamNo, b.ParamNo);
  EXPECT_EQ(a.ModeByte, b.ModeByte);
  EXPECT_EQ(a.Priority, b.Priority);
  EXPECT_EQ(a.CID, b.CID);
  // The two declarations hold separate objects, so references are compared by ID and not by
  // pointer.
  EXPECT_EQ(TDeclEntity::GetID(a.ValueType), TDeclEntity::GetID(b.ValueType));
  EXPECT_TEXT_EQ(FuncText(a.OutFunc.get()), FuncText(b.OutFunc.get()));
  EXPECT_TEXT_EQ(FuncText(a.SrcFunc.get()), FuncText(b.SrcFunc.get()));
  // Directions 0 to 3 are the four links of a socket; for each, the linked attribute and the
  // linked socket must both agree.
  for (int d = 0; d <= 3; ++d) {
    EXPECT_EQ(TDeclEntity::GetID(a.AttrByDirection(d)), TDeclEntity::GetID(b.AttrByDirection(d)))
        << "link " << d;
    EXPECT_EQ(TDeclEntity::GetID(a.SocketByDirection(d)), TDeclEntity::GetID(b.SocketByDirection(d)))
        << "link " << d;
  }
}

inline void ExpectSameAttr(const TAttr& a, const TAttr& b, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.UID, b.UID);
  EXPECT_TEXT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Deleted, b.Deleted);
  EXPECT_EQ(a.Hidden, b.Hidden);
  // The stored option word carries the removed and hidden flags in bits 4 and 6.
  EXPECT_EQ(a.Options & ~0x50, b.Options & ~0x50);
  EXPECT_EQ(a.Physic, b.Physic);
  EXPECT_EQ(TDeclEntity::GetID(a.AType), TDeclEntity::GetID(b.AType));
  EXPECT_EQ(a.Exactness, b.Exactness);
  EXPECT_EQ(a.ElementCount, b.ElementCount);
  EXPECT_TEXT_EQ(a.ElementNames.Text(), b.ElementNames.Text());
  EXPECT_EQ(TDeclEntity::GetID(a.KeyType), TDeclEntity::GetID(b.KeyType));
  EXPECT_EQ(a.KeyComplex, b.KeyComplex);
  EXPECT_EQ(a.KeyEtn, b.KeyEtn);
  EXPECT_EQ(a.X1, b.X1);
  EXPECT_EQ(a.CID, b.CID);
  EXPECT_EQ(a.DelTrigger, b.DelTrigger);
  EXPECT_EQ(a.RstrDelTrgr, b.RstrDelTrgr);
  EXPECT_EQ(a.RstrLackTrgr, b.RstrLackTrgr);
  EXPECT_TEXT_EQ(a.IOMask, b.IOMask);
  EXPECT_EQ(a.Store, b.Store);
  EXPECT_EQ(a.EVisibility, b.EVisibility);
  EXPECT_TEXT_EQ(a.GUID, b.GUID);
  EXPECT_TEXT_EQ(a.ExtraText, b.ExtraText);
  EXPECT_TEXT_EQ(TypeListText(&a.VTL_LEGAL), TypeListText(&b.VTL_LEGAL));
  EXPECT_TEXT_EQ(TypeListText(&a.VTL_TABOO), TypeListText(&b.VTL_TABOO));
  EXPECT_TEXT_EQ(FuncText(a.InitFunc.get()), FuncText(b.InitFunc.get()));
  EXPECT_TEXT_EQ(FuncText(a.CalcFunc.get()), FuncText(b.CalcFunc.get()));
  EXPECT_TEXT_EQ(FuncText(a.LimitFunc.get()), FuncText(b.LimitFunc.get()));
  // The counts must match before one index walks both lists. A failed ASSERT returns from this
  // function alone, and ExpectSameDeclaration goes on with the next attribute.
  ASSERT_EQ(a.Sockets->Count(), b.Sockets->Count());
  for (std::int32_t ids = 1; ids <= a.Sockets->Count(); ++ids) {
    const std::string at = where + " IDS " + std::to_string(ids);
    EXPECT_EQ(a.Sockets->StateByIDS(ids), b.Sockets->StateByIDS(ids)) << at;
    EXPECT_EQ(a.Sockets->FlagsByIDS(ids), b.Sockets->FlagsByIDS(ids)) << at;
    const TSocket* sa = a.Sockets->SocketByIDS(ids);
    const TSocket* sb = b.Sockets->SocketByIDS(ids);
    // Both present or both absent: this lets the code below use sb after testing sa alone.
    ASSERT_EQ(sa == nullptr, sb == nullptr) << at;
    if (!sa) continue;
    // An inherited socket is not defined by this attribute, so it is enough that both sides point
    // to the same UID.
    if (a.Sockets->StateByIDS(ids) == srsInherited)
      EXPECT_EQ(sa->UID, sb->UID) << at;
    else
      ExpectSameSocket(*sa, *sb, at);
  }
}

// Walks both declarations in step by number: header fields, then types with their resources and
// attributes, then roles. Numbers start at 1, and equal counts are asserted before each walk. A
// different count ends the whole comparison at that point, so later types and roles are not
// reported.
inline void ExpectSameDeclaration(const TDeclaration& a, const TDeclaration& b) {
  EXPECT_TEXT_EQ(a.Version, b.Version);
  EXPECT_TEXT_EQ(a.GUID, b.GUID);
  EXPECT_EQ(a.StructureVersion, b.StructureVersion);
  EXPECT_EQ(a.AlterationCount, b.AlterationCount);
  EXPECT_TEXT_EQ(a.AlterationDate, b.AlterationDate);
  // OldEmbedding is not compared: the record does not hold it, reading derives it from the GUID
  // (compared above), and a declaration built in memory keeps the default until it is read.
  EXPECT_TRUE(SameCell(a.FacadeData, b.FacadeData));
  EXPECT_EQ(PackedText(a.ExtraData), PackedText(b.ExtraData));
  ASSERT_EQ(a.Types->Count(), b.Types->Count());
  for (std::int32_t idt = 1; idt <= a.Types->Count(); ++idt) {
    // Types are dereferenced without a null check, so each number up to Count must have a type on
    // both sides.
    const TType& ta = *a.TypeByIDT(idt);
    const TType& tb = *b.TypeByIDT(idt);
    const std::string where = "IDT " + std::to_string(idt);
    SCOPED_TRACE(where);
    EXPECT_EQ(ta.UID, tb.UID);
    EXPECT_TEXT_EQ(ta.Name, tb.Name);
    EXPECT_EQ(ta.Kind, tb.Kind);
    EXPECT_EQ(ta.CID, tb.CID);
    EXPECT_EQ(ta.Deleted, tb.Deleted);
    EXPECT_EQ(ta.Exactness, tb.Exactness);
    EXPECT_EQ(ta.PriorAnc, tb.PriorAnc);
    EXPECT_TRUE(SameCell(ta.Icon, tb.Icon));
    EXPECT_TEXT_EQ(ta.IOMask, tb.IOMask);
    EXPECT_TEXT_EQ(ta.Task, tb.Task);
    EXPECT_TEXT_EQ(ta.GUID, tb.GUID);
    EXPECT_TEXT_EQ(TypeListText(ta.Ancestors.get()), TypeListText(tb.Ancestors.get()));
    EXPECT_EQ(TDeclEntity::GetID(ta.NameAttr), TDeclEntity::GetID(tb.NameAttr));
    EXPECT_EQ(TDeclEntity::GetID(ta.PrimaryAttr), TDeclEntity::GetID(tb.PrimaryAttr));
    EXPECT_EQ(TDeclEntity::GetID(ta.FormCreate), TDeclEntity::GetID(tb.FormCreate));
    EXPECT_EQ(TDeclEntity::GetID(ta.FormModify), TDeclEntity::GetID(tb.FormModify));
    EXPECT_EQ(TDeclEntity::GetID(ta.FormList), TDeclEntity::GetID(tb.FormList));
    EXPECT_EQ(TDeclEntity::GetID(ta.FormSelect), TDeclEntity::GetID(tb.FormSelect));
    ASSERT_EQ(ta.Resources->Count(), tb.Resources->Count());
    for (std::int32_t idf = 1; idf <= ta.Resources->Count(); ++idf) {
      EXPECT_EQ(ta.Resources->StateByIDF(idf), tb.Resources->StateByIDF(idf)) << "IDF " << idf;
      const TResource* ra = ta.Resources->ResourceByIDF(idf);
      const TResource* rb = tb.Resources->ResourceByIDF(idf);
      // A slot may hold no resource; its state is still compared, and the rest is skipped when
      // both sides are empty.
      ASSERT_EQ(ra == nullptr, rb == nullptr) << "IDF " << idf;
      if (!ra) continue;
      EXPECT_EQ(ra->UID, rb->UID);
      EXPECT_TEXT_EQ(ra->Name, rb->Name);
      EXPECT_EQ(ra->Setting1, rb->Setting1);
      EXPECT_EQ(ra->Setting2, rb->Setting2);
      EXPECT_EQ(ra->Setting3, rb->Setting3);
      EXPECT_EQ(ra->Deleted, rb->Deleted);
    }
    ASSERT_EQ(ta.Attrs->Count(), tb.Attrs->Count());
    for (std::int32_t ida = 1; ida <= ta.Attrs->Count(); ++ida) {
      const std::string at = where + " IDA " + std::to_string(ida);
      TAttrsRec sa, sb;
      // The whole slot is read, since State, IDV and DefiningIDT describe the attribute's place in
      // this type and are not fields of the attribute.
      ta.Attrs->GetSlot(ida, sa);
      tb.Attrs->GetSlot(ida, sb);
      EXPECT_EQ(sa.State, sb.State) << at;
      EXPECT_EQ(sa.IDV, sb.IDV) << at;
      ASSERT_EQ(sa.Attr == nullptr, sb.Attr == nullptr) << at;
      if (!sa.Attr) continue;
      // For an inherited slot the UID and the defining type are enough. Comparing the fields again
      // would report one difference once more for each type that inherits the attribute.
      if (sa.State == amrsInherited) {
        EXPECT_EQ(sa.Attr->UID, sb.Attr->UID) << at;
        EXPECT_EQ(sa.DefiningIDT, sb.DefiningIDT) << at;
      } else {
        ExpectSameAttr(*sa.Attr, *sb.Attr, at);
      }
    }
  }
  ASSERT_EQ(a.Roles->Count(), b.Roles->Count());
  for (int r = 1; r <= a.Roles->Count(); ++r) {
    const TRoleEntity& ra = *a.Roles->RoleAt(r);
    const TRoleEntity& rb = *b.Roles->RoleAt(r);
    EXPECT_EQ(ra.UID, rb.UID);
    EXPECT_TEXT_EQ(ra.Name, rb.Name);
    EXPECT_TEXT_EQ(ra.GUID, rb.GUID);
    EXPECT_EQ(ra.Hidden, rb.Hidden);
    EXPECT_EQ(ra.Deleted, rb.Deleted);
    EXPECT_EQ(ra.CID, rb.CID);
    ASSERT_EQ(ra.AccessCount(), rb.AccessCount());
    // Access entries are matched by position, so the same entries in another order count as a
    // difference.
    for (int i = 1; i <= ra.AccessCount(); ++i) {
      const TAccessInfo& ia = *ra.AccessAt(i);
      const TAccessInfo& ib = *rb.AccessAt(i);
      EXPECT_EQ(ia.Flag, ib.Flag);
      EXPECT_EQ(ia.Kind, ib.Kind);
      EXPECT_EQ(ia.Value, ib.Value);
      EXPECT_EQ(EntityUIDOf(ia.Subject), EntityUIDOf(ib.Subject));
    }
  }
}

}  // namespace kr::test
