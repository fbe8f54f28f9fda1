// Three small units over the engine around a script: "OM" sets option flags of a socket in the
// metadata and tells an attribute's unit count, "DBTRASH" counts and releases the objects of the
// object trash, "DS" acts on the data source the script runs for.
//
// The data sources live in a layer above; the DS functions reach them through TDSScriptHooks, a
// part of the engine services record that the data-source layer fills. Until it is filled the DS
// functions raise EScript.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_units.h"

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

// What the DS functions ask of the data sources. Each hook gets the object held under
// "datasource" (nil when there is none); the first four raise when it is not a client data source.
struct TDSScriptHooks {
  // Runs the script on the server for the source with PARAM (lent, may be nil); the result is a
  // new reference or nil.
  TValue* (*ScriptExec)(TObject* source, const std::string& script, TValue* param) = nullptr;
  // Refreshes the source (and its slaves), or with all every source of its form in one request.
  void (*Update)(TObject* source, bool all) = nullptr;
  // Fires the source's closing signal: the form bound to it closes.
  void (*Close)(TObject* source) = nullptr;
  // Ends editing and applies.
  void (*Apply)(TObject* source) = nullptr;
  // The recursion level of report printing of a server data source; false for any other object.
  bool (*RepRecursLevel)(TObject* source, std::int32_t& level) = nullptr;
};

inline constexpr const char* kNoDSHooks = "Функции источников данных не подключены";
inline constexpr const char* kServerSideOnly =
    "Исполнение этой функции возможно только на серверной стороне";
inline constexpr const char* kNoDataSession = "Функция требует открытой сессии данных";

}  // namespace kr
