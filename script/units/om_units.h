// Three small units over the engine around a script: "OM" sets option flags of a socket in the
// metadata and tells an attribute's unit count, "DBTRASH" counts and releases the objects of the
// object trash, "DS" acts on the data source the script runs for.
//
// The data sources live in a layer above; the DS functions reach them through the DS members of
// TScriptHooks (script_hooks.h), which the data-source layer fills. Until they are filled the DS
// functions raise EScript.
#pragma once

#include <cstdint>
#include <string>

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitOM : public TFuncUnitCustom {
 public:
  TFuncUnitOM() : TFuncUnitCustom("OM") {}
  void RegisterFunctions() override;
};

class TFuncUnitDBTrash : public TFuncUnitCustom {
 public:
  TFuncUnitDBTrash() : TFuncUnitCustom("DBTRASH") {}
  void RegisterFunctions() override;
};

class TFuncUnitDS : public TFuncUnitCustom {
 public:
  TFuncUnitDS() : TFuncUnitCustom("DS") {}
  void RegisterFunctions() override;
};

// The context key of the data source a script acts on: a TRefObj over the data source object.
inline constexpr const char* kDataSourceKey = "datasource";

inline constexpr const char* kNoDSHooks = "Функции источников данных не подключены";
inline constexpr const char* kServerSideOnly =
    "Исполнение этой функции возможно только на серверной стороне";
inline constexpr const char* kNoDataSession = "Функция требует открытой сессии данных";

}  // namespace kr
