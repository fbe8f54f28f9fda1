// The data-version task of the retail-market configuration (market places, tenants, contracts,
// sellers): forty-two numbered steps that ensure the contract variables and product groups, set
// up the users, recalculate the configuration's lists from the super object and fix one
// reference. The classes and attributes are named by their fixed numbers (retail_model.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/transactions/version_tasks.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

class TType;

// The module's log channel, "RetailMarketTaskDVAlt"; the imports write there too.
const TSysLog& RetailLog();

class TRetailMarketTaskDVAlt : public TTaskDVAlt {
 public:
  TRetailMarketTaskDVAlt();
  std::string GetScope() const override;
  const TSysLog& Log() const override { return RetailLog(); }

  // The classes of contract variables (73) and product groups (169) of the declaration the task
  // runs on; a declaration without them raises.
  TType& ContractVarClass() const;
  TType& ProductGroupClass() const;

  // Step 1: the 73 contract variables, numbered from 1.
  void EnsureContractVars();
  // Step 21: the 36 product groups, numbered from 12.
  void EnsureProductGroups();
  // Step 3: passwords and flags of the users, and the user "administrator".
  void PrepareUsers();
  // Step 19: three recalculations with the overlap control of attribute 19 of class 98 off; the
  // switch is put back as it was found, also when a recalculation raises.
  void RecalcWithIntervalsUnchecked();
  // Step 40: the settings' pointer 38 and the flag of pointer 13.
  void FixPointer38();
};

// The catalogue texts of steps 1 and 21, in number order.
const std::vector<std::string_view>& ContractVarTexts();
const std::vector<std::string_view>& ProductGroupTexts();

// For every text in order (numbered from `firstNumber`): the object of the class whose number
// attribute holds the number, created when missing; its text attribute 5 set when it differs.
// Needs a write block.
void EnsureNumberedCatalogue(const TType& type, std::int32_t numberAttr, std::int32_t firstNumber,
                             const std::vector<std::string_view>& texts);

// The program's instance of the task (registered in the program's task order).
TRetailMarketTaskDVAlt& RetailMarketTask();

}  // namespace kr
