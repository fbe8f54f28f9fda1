/*
 * Pins the functional registry to a table of kind, position and class name, then checks the
 * lookups built on it. The table walk goes from position to declaration to created object, and
 * back from class or name to position. The later tests cover what the walk doesn't: former names,
 * exact class matching, built-in positions, out-of-range arguments, placeholders for unknown
 * classes, and the default declarations of the base classes. All of them read the shared manager
 * returned by FuncManager(). Positions count from 1 within each kind, and 0 stands for "no
 * functional" or "not found".
 */
#include "functionals/func_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/base/errors.h"
#include "functionals/func_classes.h"
#include "functionals/func_kinds.h"
#include "support/text_print.h"

namespace kr {
namespace {

// One expected registry entry. The rows are scanned in table order, and the lookup checks take the
// first row with a given name as the answer, so rows of one kind must stay in ascending position.
struct TRegistryRow {
  // 0 is the incoming list, 1 the outgoing list and 2 the source list, the same values that the
  // fmk constants pass to the manager.
  int Kind;
  // Counted from 1 separately in each kind, so position 1 occurs three times in the table, once
  // for each list.
  int Position;
  const char* ClassName;  // "" for a reserved position
};

// Every position of the three lists. Stored metadata and forms hold these positions and names,
// so a change here breaks stored data.
const TRegistryRow kRegistry[] = {
    {0, 1, "TInFunc_AnySimpleEqualWithoutUnset"},
    {0, 2, "TInFunc_ListOfValues"},
    {0, 3, "TInFunc_AnySimpleEqual"},
    {0, 4, "TInFunc_AnyMultySimpleEqualWithClearing"},
    {0, 5, "TInFunc_NumAdditive"},
    {0, 6, "TInFunc_NumTotalize"},
    {0, 7, "TInFunc_NumMultiplicative"},
    {0, 8, "TInFunc_NumDivision"},
    {0, 9, "TInFunc_Case"},
    {0, 10, "TInFunc_OdnoIliDrugoe"},
    {0, 11, "TInFunc_FirstActualValue"},
    {0, 12, "TInFunc_AtomMinimum"},
    {0, 13, "TInFunc_AtomMaximum"},
    {0, 14, "TInFunc_Div"},
    {0, 15, "TInFunc_Mod"},
    {0, 16, "TInFunc_AnyComparison"},
    {0, 17, "TInFunc_ListIntersection"},
    {0, 18, "TInFunc_ListUnion"},
    {0, 19, "TInFunc_Deleted"},
    {0, 20, "TInFunc_Direct"},
    {0, 21, "TInFunc_AtomBack"},
    {0, 22, "TInLimit_NumMoreEqualZero"},
    {0, 23, "TInLimit_NumInterval"},
    {0, 24, "TInFunc_DetalizationSimple"},
    {0, 25, "TInFunc_DetalizationEx"},
    {0, 26, "TInFunc_LogicNot"},
    {0, 27, "TInFunc_LogicAND"},
    {0, 28, "TInFunc_LogicOR"},
    {0, 29, "TInLimit_TextFormula"},
    {0, 30, "TInFunc_DataShift"},
    {0, 31, "TInFunc_DataAssembly"},
    {0, 32, "TInFunc_DataRange"},
    {0, 33, "TInFunc_TimeShift"},
    {0, 34, "TInFunc_TimeAssembly"},
    {0, 35, "TInFunc_TimeRange"},
    {0, 36, "TInFunc_EventShift"},
    {0, 37, "TInFunc_EventAssembly"},
    {0, 38, "TInFunc_EventRange"},
    {0, 39, "TInFunc_AdditiveAnalytic"},
    {0, 40, "TInFunc_ListMaxValue"},
    {0, 41, "TInFunc_DateLoop"},
    {0, 42, "TInFunc_Sequence"},
    {0, 43, "TInFunc_StrConcatenation"},
    {0, 44, "TInFunc_StrFormat"},
    {0, 45, "TInFunc_StringReduction"},
    {0, 46, "TInFunc_StringUnion"},
    {0, 47, "TInFunc_StrCopy"},
    {0, 48, "TInFunc_StrCopyByDelim"},
    {0, 49, "TInFunc_RegExpr"},
    {0, 50, "TInFunc_RangeAssembly"},
    {0, 51, "TInFunc_RangeIntersection"},
    {0, 52, "TInFunc_RangeUnion"},
    {0, 53, "TInFunc_RangeSubtraction"},
    {0, 54, "TInFunc_EventShiftCustom"},
    {0, 55, "TInFunc_EventAssemblyCustom"},
    {0, 56, "TInFunc_DateDiscreteLimitLow"},
    {0, 57, "TInFunc_DateDiscreteLimitHigh"},
    {0, 58, "TInFunc_TimeDiscreteLimitLow"},
    {0, 59, "TInFunc_TimeDiscreteLimitHigh"},
    {0, 60, "TInFunc_EventDiscreteLimitLow"},
    {0, 61, "TInFunc_EventDiscreteLimitHigh"},
    {0, 62, "TInFunc_RangeSubvalues"},
    {0, 63, "TInFunc_RefAutoFill"},
    {0, 64, "TInFunc_ListOfNonIntersectionRange"},
    {0, 65, "TInFunc_RangeAnySubvalues"},
    {0, 66, "TInLimit_ChangePermission"},
    {0, 67, "TInLimit_RelativeControl"},
    {0, 68, "TInFunc_NotSmalle"},
    {0, 69, "TInFunc_DetalizationExActive"},
    {0, 70, "TInFunc_DetalizationExActive2"},
    {0, 71, "TInFunc_Blob_Make"},
    {0, 72, "TInLimit_FixObjectModify"},
    {0, 73, "TInFunc_IniValue"},
    {0, 74, "TInFunc_TextFromFile"},
    {0, 75, "TIncomingFunc"},
    {0, 76, "TInFunc_ListChainMaker"},
    {0, 77, "TInLimit_ListCount"},
    {0, 78, ""},
    {0, 79, "TInFunc_CRC"},
    {0, 80, "TInFunc_Script"},
    {0, 81, "TInFunc_ScriptSource"},
    {0, 82, "TInFunc_BlinkLocker"},
    {0, 83, "TInFunc_Info"},
    {0, 84, "TInFunc_StringAutoInc"},
    {0, 85, "TInFunc_CurrentUserLogin"},
    {0, 86, "TInFunc_LastModifyUser"},
    {0, 87, "TInFunc_LastModifyEvent"},
    {0, 88, "TInFunc_SignalEqual"},
    {1, 1, "TOutFunc_AtomEqual"},
    {1, 2, "TOutFunc_ListEqual"},
    {1, 3, "TOutFunc_AtomEqualContext"},
    {1, 4, "TOutFunc_HaveData"},
    {1, 5, "TOutFunc_NotHaveData"},
    {1, 6, "TOutFunc_EqualWithLogicLocker"},
    {1, 7, "TOutFunc_LogicNot"},
    {1, 8, "TOutFunc_ListElementCount"},
    {1, 9, "TOutFunc_NumDistribution"},
    {1, 10, "TOutFunc_NumberEqualZero"},
    {1, 11, "TOutFunc_ListElementCountMoreZero"},
    {1, 12, "TOutFunc_NumberInc"},
    {1, 13, "TOutFunc_NumberDec"},
    {1, 14, "TOutFunc_NumberAutoInc"},
    {1, 15, "TOutFunc_ValBySmalleKey"},
    {1, 16, "TOutFunc_ValByEqualOrSmalleKey"},
    {1, 17, "TOutFunc_EqualWithKeyAndLogicLocker"},
    {1, 18, "TOutFunc_HaveDataInList"},
    {1, 19, "TOutFunc_NotHaveDataInList"},
    {1, 20, "TOutFunc_AtomStoredValueInitialized"},
    {1, 21, "TOutFunc_ValBySmalleKey_LastByNil"},
    {1, 22, "TOutFunc_ValByEqualOrSmalleKey_LastByNil"},
    {1, 23, "TOutFunc_SelByListLast"},
    {1, 24, "TOutFunc_SelByListFirst"},
    {1, 25, "TOutFunc_LastListKey"},
    {1, 26, "TOutFunc_ValByEqualKey"},
    {1, 27, "TOutFunc_FAR"},
    {1, 28, "TOutFunc_ListLastElement"},
    {1, 29, "TOutFunc_ListFirstElement"},
    {1, 30, "TOutFunc_Recalc"},
    {1, 31, "TOutFunc_RangeLen"},
    {1, 32, "TOutFunc_RangeFirstVal"},
    {1, 33, "TOutFunc_RangeSecondVal"},
    {1, 34, "TOutFunc_DataMonthFirstDate"},
    {1, 35, "TOutFunc_DataMonthLastDate"},
    {1, 36, "TOutFunc_DataYearFirstDate"},
    {1, 37, "TOutFunc_DataYearLastDate"},
    {1, 38, "TOutFunc_InterleavingSignum"},
    {1, 39, "TOutFunc_InterleavingOnlyComing"},
    {1, 40, "TOutFunc_InterleavingOnlyExpense"},
    {1, 41, "TOutFunc_ValBySmalleKeyMonth"},
    {1, 42, "TOutFunc_ValBySmalleEqualKeyMonth"},
    {1, 43, "TOutFunc_ValBySmalleKeyYear"},
    {1, 44, "TOutFunc_ValBySmalleEqualKeyYear"},
    {1, 45, "TOutFunc_AdditiveAnalytic"},
    {1, 46, "TOutFunc_DataMonth"},
    {1, 47, "TOutFunc_DataYear"},
    {1, 48, "TOutFunc_DataDay"},
    {1, 49, "TOutFunc_ObjHierTopVal"},
    {1, 50, "TOutFunc_StrTemplate"},
    {1, 51, "TOutFunc_NumInWords"},
    {1, 52, "TOutFunc_NumInWordsValuta"},
    {1, 53, "TOutFunc_DateInWords"},
    {1, 54, "TOutFunc_DateInWordsGenitive"},
    {1, 55, "TSessionNumInc"},
    {1, 56, "TSessionNumIncRelative"},
    {1, 57, "TOutFunc_ListElementPosByKey"},
    {1, 58, "TOutFunc_ListElementPosByMoreEqualKey"},
    {1, 59, "TOutFunc_ListElementPosByMoreKey"},
    {1, 60, "TSessionNumIncInWords"},
    {1, 61, "TOutFunc_EventDate"},
    {1, 62, "TOutFunc_TimeHour"},
    {1, 63, "TOutFunc_TimeMinute"},
    {1, 64, "TOutFunc_TimeSecond"},
    {1, 65, "TOutFunc_TimeIsAfterNoon"},
    {1, 66, "TOutFunc_FirtsListKey"},
    {1, 67, "TOutFunc_BlobCaption"},
    {1, 68, "TOutFunc_BlobLastVersionValue"},
    {1, 69, "TOutFunc_EventTime"},
    {1, 70, "TListOutFunc_EqualWithLogicLocker"},
    {1, 71, "TOutFunc_AtomEqualByElem"},
    {1, 72, "TOutFunc_StrPadegFIOGenitive"},
    {1, 73, "TOutFunc_StrPadegFIODative"},
    {1, 74, "TOutFunc_StrPadegFIOAblative"},
    {1, 75, "TOutFunc_StrFIOGetSex"},
    {1, 76, "TOutFunc_StrUpperCase"},
    {1, 77, "TOutFunc_StrLowerCase"},
    {1, 78, "TOutFunc_NumberAutoInc2"},
    {1, 79, "TOutFunc_StrPadegFIOAccusative"},
    {1, 80, "TOutgoingFunc"},
    {1, 81, "TOutFunc_IntegralWeightByInterval"},
    {1, 82, "TOutFunc_IntegralGetSecondDate"},
    {1, 83, "TOutFunc_ToStr"},
    {1, 84, "TOutFunc_OdnoIliDrugoe"},
    {1, 85, "TOutFunc_RangesIntersection"},
    {1, 86, "TOutFunc_RangesUnion"},
    {1, 87, "TOutFunc_RangesSubtraction"},
    {1, 88, "TOutFunc_RangesMake1"},
    {1, 89, "TOutFunc_RangesMake2"},
    {1, 90, "TOutFunc_RangesMake3"},
    {1, 91, "TOutFunc_RangesOffset"},
    {1, 92, "TOutFunc_StrFileNameWOExt"},
    {1, 93, "TOutFunc_StrFileNameExt"},
    {1, 94, "TOutFunc_RangesChangeV1"},
    {1, 95, "TOutFunc_RangesChangeV2"},
    {1, 96, "TOutFunc_RangesChangeLen"},
    {1, 97, "TOutFunc_RangesChangeAddLen"},
    {1, 98, "TOutFunc_IntegralWeightByDates"},
    {1, 99, "TOutFunc_IntegralWeightUntil"},
    {1, 100, "TOutFunc_IntegralWeightUntil"},
    {1, 101, "TOutFunc_IntegralGetSecondDate2"},
    {1, 102, "TOutFunc_IntegralGetDays"},
    {1, 103, "TOutFunc_ArrayGetValByIndex"},
    {1, 104, "TOutFunc_DataKvartal"},
    {1, 105, "TOutFunc_ListElementMax"},
    {1, 106, "TOutFunc_ListElementMin"},
    {1, 107, "TOutFunc_StrAnsiToUtf8"},
    {1, 108, "TOutFunc_StrUtf8ToAnsi"},
    {1, 109, "TOutFunc_ToSortingStr"},
    {2, 1, "TAtomConstSourceFunc"},
    {2, 2, "TAttrIDASourceFunc"},
    {2, 3, "TSourceFunc_CurrentUserAddr"},
    {2, 4, "TSourceFunc_SuperObjectAddr"},
    {2, 5, "TSourceFunc"},
};

// Walks the table in both directions. Each row is resolved from position to declaration and
// object, then from class and name back to a position. A functional inserted in the middle of a
// list shifts the ones after it and fails here on each shifted row.
TEST(FuncRegistry, EveryPositionHoldsItsClass) {
  const TFuncManager& manager = FuncManager();
  // The loop below visits just the positions named in the table, so a class appended to a list
  // would go unnoticed without these counts. The 88 includes the reserved position 78, which takes
  // up a slot although it has no declaration.
  ASSERT_EQ(manager.InFuncDecls().Count(), 88);
  ASSERT_EQ(manager.OutFuncDecls().Count(), 109);
  ASSERT_EQ(manager.SourceFuncDecls().Count(), 5);

  // Maps kind and class name to the lowest position seen so far. The kind is part of the key
  // because the lists are searched separately.
  std::map<std::pair<int, std::string>, int> firstPosition;
  for (const TRegistryRow& row : kRegistry) {
    // All rows share the same assertions, so the trace names the failing one, for example "1:100
    // TOutFunc_IntegralWeightUntil".
    SCOPED_TRACE(std::to_string(row.Kind) + ":" + std::to_string(row.Position) + " " +
                 row.ClassName);
    const TFuncDecl* decl = manager.DeclList(row.Kind).GetDecl(row.Position);
    const std::string name = row.ClassName;
    // A reserved position gives a null declaration, and creating from it gives null instead of
    // throwing. The row ends here because the checks below dereference the declaration.
    if (name.empty()) {
      EXPECT_EQ(decl, nullptr);
      EXPECT_EQ(manager.CreateFunctional(row.Kind, row.Position), nullptr);
      continue;
    }
    // try_emplace inserts when the key is absent and otherwise leaves the stored value alone, so
    // the result is the first position of the name. For TOutFunc_IntegralWeightUntil, row 99
    // stores 99, and row 100 finds the entry and also gets 99.
    const int first = firstPosition.try_emplace({row.Kind, name}, row.Position).first->second;
    // A failed ASSERT leaves the whole test, so the rows after a missing declaration are not
    // checked in that run.
    ASSERT_NE(decl, nullptr);
    ASSERT_NE(decl->FuncClass, nullptr);
    EXPECT_EQ(decl->FuncClass->ClassName(), name);
    EXPECT_EQ(decl->Index, row.Position);
    // Reverse lookups are compared with the first position and not with row.Position, since a
    // class registered twice is found at its lower position.
    EXPECT_EQ(manager.IndexOfClassName(name, row.Kind), first);
    EXPECT_EQ(manager.IndexOfClass(decl->FuncClass, row.Kind), first);

    // The caller owns the created object, while its Decl still points into the manager's list.
    std::unique_ptr<TFuncEx> made = manager.CreateFunctional(row.Kind, row.Position);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassType().ClassName(), name);
    // A functional's text is its class name, except where the class shows its own text (the
    // source functionals).
    if (row.Kind != fmkSource) {
      EXPECT_EQ(FunctionalText(made.get()), name);
    }
    // This compares addresses, not contents. It is what tells positions 99 and 100 apart, as their
    // objects have the same class but must refer to different declarations.
    EXPECT_EQ(made->Decl, decl);
    // This holds for the generic classes at incoming 75, outgoing 80 and source 5 too. Being a
    // placeholder depends on how the object was created, not on its class.
    EXPECT_FALSE(made->IsPlaceholder());
  }
}

// Outgoing positions 99 and 100 hold the same class. Looking the class up gives 99, but an object
// created from 100 must still report 100, or stored data that refers to 100 would change when
// written back through its key.
TEST(FuncRegistry, SameClassTwiceKeepsBothPositions) {
  const TFuncManager& manager = FuncManager();
  EXPECT_EQ(manager.IndexOfClass(&TOutFunc_IntegralWeightUntil::ClassInfo(), fmkOutgoing), 99);
  std::unique_ptr<TFuncEx> stored100 = manager.CreateFunctional(fmkOutgoing, 100);
  ASSERT_NE(stored100, nullptr);
  EXPECT_EQ(&stored100->ClassType(), &TOutFunc_IntegralWeightUntil::ClassInfo());
  // The key has to follow the object's own declaration. Deriving it from the class would give 99
  // here.
  EXPECT_EQ(TFuncEx::FunctionalDeclKey(stored100.get()), 100);
}

// A former class name resolves to the position of the class that now stands for it, so data
// holding the old name can still be matched.
TEST(FuncRegistry, OldClassNamesMapToTheirClasses) {
  const TFuncManager& manager = FuncManager();
  // The table has TOutFunc_IntegralGetSecondDate at outgoing 82 and
  // TOutFunc_IntegralWeightByInterval at 81. The old names share neither spelling, so the match
  // needs an explicit mapping.
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_GetDateByWeight", fmkOutgoing), 82);
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_WeightByInterval", fmkOutgoing), 81);
  // Names are looked up in the kind's own list only, exactly as written.
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_GetDateByWeight", fmkIncoming), 0);
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_AtomEqual", fmkIncoming), 0);
  EXPECT_EQ(manager.IndexOfClassName("toutfunc_atomequal", fmkOutgoing), 0);
  EXPECT_EQ(manager.IndexOfClassName("", fmkOutgoing), 0);
  EXPECT_EQ(manager.CreateByClassName(fmkIncoming, "TInFunc_Unknown"), nullptr);
  std::unique_ptr<TFuncEx> byName = manager.CreateByClassName(fmkIncoming, "TInFunc_Script");
  ASSERT_NE(byName, nullptr);
  // An object created by name carries a declaration just like one created by position, so its key
  // is the table's 80 for TInFunc_Script.
  EXPECT_EQ(TFuncEx::FunctionalDeclKey(byName.get()), 80);
}

// Class lookup compares the class itself and does not climb to an ancestor. If it did, an
// unregistered descendant would be reported under its parent's position and could be recreated as
// the wrong class.
TEST(FuncRegistry, ClassLookupIsExact) {
  const TFuncManager& manager = FuncManager();
  // An unregistered descendant of a registered class, and a family base that is never registered.
  EXPECT_EQ(manager.IndexOfClass(&TInFunc_CustomListRef::ClassInfo(), fmkIncoming), 0);
  EXPECT_EQ(manager.IndexOfClass(&TCalcIncomingFunc::ClassInfo(), fmkIncoming), 0);
  // A null class is accepted and answers 0, the same as a class that isn't registered.
  EXPECT_EQ(manager.IndexOfClass(nullptr, fmkIncoming), 0);
  // The class is registered, but as an outgoing one, so a search of the incoming list does not
  // find it.
  EXPECT_EQ(manager.IndexOfClass(&TOutFunc_AtomEqual::ClassInfo(), fmkIncoming), 0);
  // The any-kind lookup returns a bare position without saying which list it came from. The 1 here
  // is outgoing, yet incoming position 1 is a different class, so a caller that needs the kind
  // must get it elsewhere.
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TOutFunc_AtomEqual::ClassInfo()), 1);
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TInFunc_Deleted::ClassInfo()), 19);
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TSourceFunc_SuperObjectAddr::ClassInfo()), 4);
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TInFunc_CustomListRef::ClassInfo()), 0);
}

// Some positions are returned or tested as plain numbers by the manager's static methods. These
// checks tie those numbers to the lists, so moving a class in a list means changing both.
TEST(FuncRegistry, BuiltinPositions) {
  const TFuncManager& manager = FuncManager();
  EXPECT_EQ(TFuncManager::EqualityFunc(true, true), 2);
  EXPECT_EQ(TFuncManager::EqualityFunc(false, true), 3);
  EXPECT_EQ(TFuncManager::EqualityFunc(false, false), 1);
  // 0 means no functional was chosen, so the flag picks the default: 2 when true, 1 when false.
  // Any real position passes through unchanged, as 45 does below even with the flag set.
  EXPECT_EQ(TFuncManager::FuncOrDefault(0, true), 2);
  EXPECT_EQ(TFuncManager::FuncOrDefault(0, false), 1);
  EXPECT_EQ(TFuncManager::FuncOrDefault(45, true), 45);

  // Equality holds for 1 and 2, and the built-in range is 0 to 7 with a hole at 3, although
  // EqualityFunc can return 3. The rows 8 and -1 sit just outside the range. 257 is 256 + 1, so a
  // test that cut the position down to one byte would mistake it for 1.
  struct {
    int Position;
    bool Equality;
    bool Builtin;
  } const cases[] = {{0, false, true},  {1, true, true},   {2, true, true},  {3, false, false},
                     {4, false, true},  {5, false, true},  {6, false, true}, {7, false, true},
                     {8, false, false}, {257, false, false}, {-1, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TFuncManager::IsEqualityFunc(c.Position), c.Equality) << c.Position;
    EXPECT_EQ(TFuncManager::IsBuiltinOutFunc(c.Position), c.Builtin) << c.Position;
  }

  // 17 is TOutFunc_EqualWithKeyAndLogicLocker in the outgoing list, and 19 on the next line is
  // TInFunc_Deleted in the incoming list.
  EXPECT_EQ(manager.KeyLockerEqualityFunc(), 17);
  EXPECT_EQ(manager.DeletedFuncIndex(), 19);
  EXPECT_EQ(TFuncManager::DefaultInFunc(false), 1);
  EXPECT_EQ(TFuncManager::DefaultInFunc(true), 2);
  ASSERT_NE(manager.DefaultInFuncDecl(true), nullptr);
  // Checking the class as well as the number catches a reordered list: DefaultInFunc(true) could
  // still return 2 while another class stood there.
  EXPECT_EQ(manager.DefaultInFuncDecl(true)->FuncClass, &TInFunc_ListOfValues::ClassInfo());
  EXPECT_EQ(manager.DefaultInFuncDecl(false)->FuncClass,
            &TInFunc_AnySimpleEqualWithoutUnset::ClassInfo());
}

// Creation has three outcomes: an object for a filled position, null for position 0 or a reserved
// one, and an exception for a position outside the list or an unknown kind.
TEST(FuncRegistry, CreateFunctionalBounds) {
  const TFuncManager& manager = FuncManager();
  // Position 0 is no functional, whatever the kind.
  EXPECT_EQ(manager.CreateFunctional(fmkOutgoing, 0), nullptr);
  // Kind 7 does not exist, yet the call returns null, so position 0 has to be handled before the
  // kind is examined.
  EXPECT_EQ(manager.CreateFunctional(7, 0), nullptr);
  // 110 is one past the last outgoing position, 109. A position beyond the list is an error,
  // unlike a reserved slot within it, which quietly gives null.
  EXPECT_THROW(manager.CreateFunctional(fmkOutgoing, 110), Exception);
  EXPECT_THROW(manager.CreateFunctional(fmkSource, -1), Exception);
  // With a position other than 0 the kind does matter. Valid kinds are 0 to 2, so 3 is the first
  // one past the end, and DeclList rejects -1 with the same message.
  EXPECT_THROW_MSG(manager.CreateFunctional(3, 1), EKRException, "CASE OUT OF RANGE: AKind");
  EXPECT_THROW_MSG(manager.DeclList(-1), EKRException, "CASE OUT OF RANGE: AKind");
}

// A class name that cannot be resolved can be held by an object of the kind's base class. The
// object keeps the original name in KeptClassName and takes the key of the base class's own
// position.
TEST(FuncRegistry, GenericFunctionals) {
  const TFuncManager& manager = FuncManager();
  struct {
    int Kind;
    TClass Generic;
    int Position;
  } const cases[] = {{fmkIncoming, &TIncomingFunc::ClassInfo(), 75},
                     {fmkOutgoing, &TOutgoingFunc::ClassInfo(), 80},
                     {fmkSource, &TSourceFunc::ClassInfo(), 5}};
  for (const auto& c : cases) {
    // Nothing is looked up under "TSomething"; the kind alone decides which base class is created.
    std::unique_ptr<TFuncEx> placeholder = manager.CreateGenericFunctional("TSomething", c.Kind);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(&placeholder->ClassType(), c.Generic);
    EXPECT_EQ(placeholder->KeptClassName, "TSomething");
    EXPECT_TRUE(placeholder->IsPlaceholder());
    // The key is that of the generic class, 75, 80 or 5, so the kept name is what distinguishes
    // one placeholder from another.
    EXPECT_EQ(TFuncEx::FunctionalDeclKey(placeholder.get()), c.Position);
    EXPECT_TRUE(TFuncManager::IsGenericClass(c.Generic));
    EXPECT_TRUE(TFuncManager::IsGenericFunctional(placeholder.get()));
  }
  EXPECT_THROW_MSG(manager.CreateGenericFunctional("TX", 3), EKRException,
                   "CASE OUT OF RANGE: AKind");
  // A family base such as TAtomOutgoingFunc doesn't count as generic; the test is for the three
  // kind base classes in the table above.
  EXPECT_FALSE(TFuncManager::IsGenericClass(&TAtomOutgoingFunc::ClassInfo()));
  EXPECT_FALSE(TFuncManager::IsGenericFunctional(nullptr));
  // The temporary unique_ptr lives until the end of the full expression, so the raw pointer is
  // valid during the call. It must not be kept beyond it.
  EXPECT_FALSE(TFuncManager::IsGenericFunctional(manager.CreateFunctional(fmkOutgoing, 1).get()));
}

// Membership of the assignment family can't be read from the names: TInFunc_DetalizationExActive2
// belongs to it while TInFunc_DetalizationSimple does not, and TInFunc_ListOfValues does while
// TInFunc_ListUnion does not.
TEST(FuncRegistry, AssignmentFamily) {
  const TFuncManager& manager = FuncManager();
  struct {
    const char* Name;
    bool Assignment;
  } const cases[] = {{"TInFunc_AnySimpleEqual", true},
                     {"TInFunc_AnySimpleEqualWithoutUnset", true},
                     {"TInFunc_AnyMultySimpleEqualWithClearing", true},
                     {"TInFunc_ListOfValues", true},
                     {"TInFunc_AtomBack", true},
                     {"TInFunc_SignalEqual", true},
                     {"TInFunc_ListChainMaker", true},
                     {"TInFunc_DetalizationSimple", false},
                     {"TInFunc_DetalizationExActive2", true},
                     {"TInFunc_NumAdditive", false},
                     {"TInFunc_ListUnion", false},
                     {"TIncomingFunc", false}};
  for (const auto& c : cases) {
    std::unique_ptr<TFuncEx> functional = manager.CreateByClassName(fmkIncoming, c.Name);
    ASSERT_NE(functional, nullptr) << c.Name;
    EXPECT_EQ(TFuncManager::IsAssignmentFunc(functional.get()), c.Assignment) << c.Name;
  }
  // Null is a valid argument and simply isn't an assignment, so callers may ask about an absent
  // functional.
  EXPECT_FALSE(TFuncManager::IsAssignmentFunc(nullptr));
}

// Checks that the TInLimit_ prefix and descent from TLimitIncomingFunc agree in both directions: a
// prefixed class outside the family fails, and so does a member of the family without the prefix.
TEST(FuncRegistry, LimitFunctionalsAreLimits) {
  const TFuncManager& manager = FuncManager();
  const TFuncDelcList& list = manager.InFuncDecls();
  int limits = 0;
  // Positions start at 1 and the last one equals Count(), so the bound is inclusive.
  for (int n = 1; n <= list.Count(); ++n) {
    const TFuncDecl* decl = list.GetDecl(n);
    // The reserved position 78 has no declaration to inspect.
    if (!decl) continue;
    const bool named = decl->FuncClass->ClassName().starts_with("TInLimit_");
    EXPECT_EQ(decl->FuncClass->InheritsFrom(&TLimitIncomingFunc::ClassInfo()), named)
        << decl->FuncClass->ClassName();
    limits += named ? 1 : 0;
  }
  // The seven are positions 22, 23, 29, 66, 67, 72 and 77. The total also guards against the loop
  // passing with no limit found at all.
  EXPECT_EQ(limits, 7);
}

// Pins the values that the base classes put into a declaration. A derived class that calls the
// base FillDecl first starts from these, so a changed default reaches each field it does not set
// itself.
TEST(FuncRegistry, KindBaseDeclarations) {
  const TFuncManager& manager = FuncManager();
  // GetDecl returns the common declaration type, and the cast is needed to reach fields such as
  // FixedType and Shapes. It gives null if the list holds a declaration of another kind, which the
  // next line catches.
  const auto* in = dynamic_cast<const TInFuncDecl*>(manager.InFuncDecls().GetDecl(75));
  ASSERT_NE(in, nullptr);
  EXPECT_TEXT_EQ("Custom входящий функционал", in->Caption);
  EXPECT_TEXT_EQ(in->Caption, in->Hint);
  EXPECT_TEXT_EQ(in->Caption, in->ShortCaption);
  EXPECT_EQ(in->IconKey, "");
  EXPECT_EQ(in->FixedType, 0);
  EXPECT_EQ(in->Shapes, 252);
  EXPECT_EQ(in->DeletionHandler, 0);
  EXPECT_EQ(in->Params->Count(), 0);

  const auto* out = dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(80));
  ASSERT_NE(out, nullptr);
  EXPECT_TEXT_EQ("Custom исходящий функционал", out->Caption);
  EXPECT_EQ(out->SourceType, 1);
  EXPECT_EQ(out->Shapes, 0);
  // One sum covers four switches: if one of them were 1, the total would be 1 instead of 0.
  EXPECT_EQ(out->WholeValue + out->IterativeMemory + out->ReverseAllowed + out->ReverseAsState, 0);

  // The single value, list and array element bases (every registered reader of those kinds has
  // a declaration of its own or of a family base).
  TListOutgoingFunc listBase;
  TOutFuncDecl list;
  // The three bases below are not in the registry lists, so no position leads to their
  // declarations. FillDecl is called directly on a local declaration instead.
  listBase.FillDecl(list);
  EXPECT_TEXT_EQ("Custom исходящий функционал", list.Caption);
  EXPECT_EQ(list.SourceType, 1);
  // The list, single value and array bases keep the caption of TOutgoingFunc but replace its
  // Shapes of 0 with 156, 172 and 104 respectively.
  EXPECT_EQ(list.Shapes, 156);
  TAtomOutgoingFunc atomBase;
  TOutFuncDecl atom;
  atomBase.FillDecl(atom);
  EXPECT_TEXT_EQ("Custom исходящий функционал", atom.Caption);
  EXPECT_EQ(atom.SourceType, 1);
  EXPECT_EQ(atom.Shapes, 172);
  TArrayAtomOutgoingFunc arrayBase;
  TOutFuncDecl array;
  arrayBase.FillDecl(array);
  EXPECT_TEXT_EQ("Custom исходящий функционал", array.Caption);
  EXPECT_EQ(array.Shapes, 104);

  const TFuncDecl* source = manager.SourceFuncDecls().GetDecl(5);
  // The source list has its own declaration type, so the cast confirms that position 5 was built
  // as a source declaration and not as the common base.
  ASSERT_NE(dynamic_cast<const TSourceFuncDecl*>(source), nullptr);
  EXPECT_EQ(source->Caption, "Custom Source Function");
}

}  // namespace
}  // namespace kr
