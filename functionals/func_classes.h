// Every functional class of the registry whose own behaviour is not built yet, with the
// intermediate bases that give them their place in the class tree.
//
// Such a class is registered at its fixed position under its class name, with the declaration
// record of its kind base, and behaves as the generic functional of its kind: it computes
// nothing of its own and keeps the parameter texts of a stored binding so that they are written
// back unchanged (KeepsStoredParams). When a class is built, its line here gives way to its own
// declaration in the module of its group.
#pragma once

#include "functionals/additive_analytic.h"
#include "functionals/func_kinds.h"
#include "functionals/in_func_choice.h"
#include "functionals/in_func_date_loop.h"
#include "functionals/in_func_deleted.h"
#include "functionals/in_func_detalization.h"
#include "functionals/in_func_arith.h"
#include "functionals/in_func_direct.h"
#include "functionals/in_func_logic.h"
#include "functionals/in_func_lists.h"
#include "functionals/in_func_ranges.h"
#include "functionals/in_func_script.h"
#include "functionals/in_func_simplest.h"
#include "functionals/in_func_small.h"
#include "functionals/in_func_strings.h"
#include "functionals/in_func_system.h"
#include "functionals/in_func_time.h"
#include "functionals/in_limits.h"
#include "functionals/source_funcs.h"
#include "functionals/out_date_number.h"
#include "functionals/out_equal.h"
#include "functionals/out_integral.h"
#include "functionals/out_key_lookups.h"
#include "functionals/out_list_aggregates.h"
#include "functionals/out_ranges.h"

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


#undef KR_FUNC_BASE
#undef KR_PENDING_FUNC

}  // namespace kr
