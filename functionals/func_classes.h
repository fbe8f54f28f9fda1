// Every functional class of the registry whose own behaviour is not built yet, with the
// intermediate bases that give them their place in the class tree.
//
// Such a class is registered at its fixed position under its class name, with the declaration
// record of its kind base, and behaves as the generic functional of its kind: it computes
// nothing of its own and keeps the parameter texts of a stored binding so that they are written
// back unchanged (KeepsStoredParams). When a class is built, its line here gives way to its own
// declaration in the module of its group.
#pragma once

#include "functionals/func_kinds.h"
#include "functionals/in_func_choice.h"
#include "functionals/in_func_arith.h"
#include "functionals/in_func_logic.h"
#include "functionals/in_func_lists.h"
#include "functionals/in_func_script.h"
#include "functionals/in_func_simplest.h"
#include "functionals/in_func_small.h"
#include "functionals/in_func_strings.h"
#include "functionals/in_limits.h"
#include "functionals/source_funcs.h"
#include "functionals/out_date_number.h"
#include "functionals/out_equal.h"
#include "functionals/out_key_lookups.h"
#include "functionals/out_list_aggregates.h"

namespace kr {

// A registered class still waiting for its behaviour.
#define KR_PENDING_FUNC(T, Parent)                                 \
  class T : public Parent {                                        \
   public:                                                         \
    KR_CLASS(T, Parent)                                            \
    bool KeepsStoredParams() const override { return true; }       \
  };

// An intermediate base of a family; never registered itself.
#define KR_FUNC_BASE(T, Parent) \
  class T : public Parent {     \
   public:                      \
    KR_CLASS(T, Parent)         \
  };

KR_PENDING_FUNC(TOutFunc_RangeLen, TAtomOutgoingFunc)
KR_FUNC_BASE(TOutFunc_RangeValCustom, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_RangeFirstVal, TOutFunc_RangeValCustom)
KR_PENDING_FUNC(TOutFunc_RangeSecondVal, TOutFunc_RangeValCustom)
KR_PENDING_FUNC(TOutFunc_AdditiveAnalytic, TListOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_IntegralWeightByInterval, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_IntegralGetSecondDate, TAtomOutgoingFunc)
KR_FUNC_BASE(TOutFunc_AllRangesCustom, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_RangesIntersection, TOutFunc_AllRangesCustom)
KR_PENDING_FUNC(TOutFunc_RangesUnion, TOutFunc_AllRangesCustom)
KR_PENDING_FUNC(TOutFunc_RangesSubtraction, TOutFunc_AllRangesCustom)
KR_FUNC_BASE(TOutFunc_RangesMakeCustom, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_RangesMake1, TOutFunc_RangesMakeCustom)
KR_PENDING_FUNC(TOutFunc_RangesMake2, TOutFunc_RangesMakeCustom)
KR_PENDING_FUNC(TOutFunc_RangesMake3, TOutFunc_RangesMakeCustom)
KR_PENDING_FUNC(TOutFunc_RangesOffset, TOutFunc_RangesMakeCustom)
KR_FUNC_BASE(TOutFunc_RangesChangeCustom, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_RangesChangeV1, TOutFunc_RangesChangeCustom)
KR_PENDING_FUNC(TOutFunc_RangesChangeV2, TOutFunc_RangesChangeCustom)
KR_PENDING_FUNC(TOutFunc_RangesChangeLen, TOutFunc_RangesChangeCustom)
KR_PENDING_FUNC(TOutFunc_RangesChangeAddLen, TOutFunc_RangesChangeCustom)
KR_PENDING_FUNC(TOutFunc_IntegralWeightByDates, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_IntegralWeightUntil, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_IntegralGetSecondDate2, TAtomOutgoingFunc)
KR_PENDING_FUNC(TOutFunc_IntegralGetDays, TAtomOutgoingFunc)
KR_PENDING_FUNC(TInFunc_OdnoIliDrugoe, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_Deleted, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_Direct, TAtomIncomingFunc)
KR_FUNC_BASE(TInFunc_CustomListRef, TListIncomingFunc)
KR_FUNC_BASE(TInFunc_DetalizationCustom, TInFunc_CustomListRef)
KR_PENDING_FUNC(TInFunc_DetalizationSimple, TInFunc_DetalizationCustom)
KR_PENDING_FUNC(TInFunc_DetalizationEx, TInFunc_DetalizationCustom)
KR_PENDING_FUNC(TInFunc_EventShiftCustom, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_DataShift, TInFunc_EventShiftCustom)
KR_PENDING_FUNC(TInFunc_EventAssemblyCustom, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_DataAssembly, TInFunc_EventAssemblyCustom)
KR_FUNC_BASE(TInFunc_ValsRangeLenCustom, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_DataRange, TInFunc_ValsRangeLenCustom)
KR_PENDING_FUNC(TInFunc_TimeShift, TInFunc_EventShiftCustom)
KR_PENDING_FUNC(TInFunc_TimeAssembly, TInFunc_EventAssemblyCustom)
KR_PENDING_FUNC(TInFunc_TimeRange, TInFunc_ValsRangeLenCustom)
KR_PENDING_FUNC(TInFunc_EventShift, TInFunc_EventShiftCustom)
KR_PENDING_FUNC(TInFunc_EventAssembly, TInFunc_EventAssemblyCustom)
KR_PENDING_FUNC(TInFunc_EventRange, TInFunc_ValsRangeLenCustom)
KR_PENDING_FUNC(TInFunc_AdditiveAnalytic, TListIncomingFunc)
KR_PENDING_FUNC(TInFunc_DateLoop, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_Sequence, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_RangeAssembly, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_RangeIntersection, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_RangeUnion, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_RangeSubtraction, TAtomIncomingFunc)
KR_FUNC_BASE(TInFunc_DateDiscreteLimitCustom, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_DateDiscreteLimitLow, TInFunc_DateDiscreteLimitCustom)
KR_PENDING_FUNC(TInFunc_DateDiscreteLimitHigh, TInFunc_DateDiscreteLimitCustom)
KR_FUNC_BASE(TInFunc_TimeDiscreteLimitCustom, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_TimeDiscreteLimitLow, TInFunc_TimeDiscreteLimitCustom)
KR_PENDING_FUNC(TInFunc_TimeDiscreteLimitHigh, TInFunc_TimeDiscreteLimitCustom)
KR_FUNC_BASE(TInFunc_EventDiscreteLimitCustom, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_EventDiscreteLimitLow, TInFunc_EventDiscreteLimitCustom)
KR_PENDING_FUNC(TInFunc_EventDiscreteLimitHigh, TInFunc_EventDiscreteLimitCustom)
KR_PENDING_FUNC(TInFunc_RangeSubvalues, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_RefAutoFill, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_ListOfNonIntersectionRange, TInFunc_ListOfValues)
KR_PENDING_FUNC(TInFunc_RangeAnySubvalues, TInFunc_RangeSubvalues)
KR_PENDING_FUNC(TInFunc_DetalizationExActive, TInFunc_DetalizationEx)
KR_FUNC_BASE(TInFunc_CustomListRef2, TInFunc_ListOfValues)
KR_FUNC_BASE(TInFunc_DetalizationCustom2, TInFunc_CustomListRef2)
KR_FUNC_BASE(TInFunc_DetalizationEx2, TInFunc_DetalizationCustom2)
KR_PENDING_FUNC(TInFunc_DetalizationExActive2, TInFunc_DetalizationEx2)
KR_PENDING_FUNC(TInFunc_Info, TAtomIncomingFunc)
KR_PENDING_FUNC(TInFunc_CurrentUserLogin, TAtomIncomingFunc)

#undef KR_FUNC_BASE
#undef KR_PENDING_FUNC

}  // namespace kr
