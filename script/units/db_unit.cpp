/*
 * Gives scripts their access to data: reading and writing values along paths, creating and
 * deleting objects, running a body inside a transaction, recalculating, importing retail data, and
 * building paths and addresses. Many functions first take the call's record from the context with
 * RequireFuncGetParams; it supplies the current object, the user and possibly a shared reader.
 * Reads go through ReadPath, and writes are action objects executed on the thread's session, with
 * data errors turned into script errors by PassDataErrors. TRANSREAD and TRANSWRITE open blocks on
 * the program-wide engine instead, and clear the shared reader before they close a block.
 * RegisterFunctions makes the functions known to the unit's context.
 */
#include "script/units/db_unit.h"

#include <memory>
#include <string>
#include <utility>

#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/retail/retail_imports.h"
#include "data/actions/transact_errors.h"
#include "data/engine/tuple_reader.h"
#include "data/actions/value_actions.h"
#include "data/values/value_tree.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "script/core/script_hooks.h"
#include "script/core/typed_decl.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

constexpr const char* kNoAccessText =
    "Отсутствует доступ к базе, возможно идет исполнение на клиентской стороне?";
constexpr const char* kNoCurrentObjectText = "Отсутствует текущий объект";
constexpr const char* kUnsupportedValueText = "Прочитано не поддерживаемое значение";

// The path and address types, used both to declare parameters and to state what a function
// returns.
const TValuePhys kPath{1, "TAtomPath"};
const TValuePhys kAddr{1, "TAtomDataAddr"};

// The thread's session of data. Data functions reach data only through it.
TSessionContext& ScriptSession() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx) RaiseScriptError("Нет текущей сессии данных");
  return *ctx;
}

// The program's transaction engine, which TRANSREAD, TRANSWRITE and RECALC open blocks on.
TTransactionBlocks& ScriptEngine() {
  // Asks whether an engine is set before fetching it, so a program without one answers with a
  // script error.
  if (!HasGlobalTransactionEngine()) RaiseScriptError("Транзакционный движок не задан");
  return GlobalTransactionEngine();
}

// Runs a data step: a data error reaches the script with its own text rather than as an
// internal error of the call.
template <class TStep>
auto PassDataErrors(TStep&& step) -> decltype(step()) {
  // Translates ETransactError alone; exceptions of other types, such as a script error raised
  // inside the step, pass through unchanged. The step's own return type is kept, so steps that
  // return nothing can be wrapped too.
  try {
    return step();
  } catch (const ETransactError& e) {
    throw EScript(e.Message);
  }
}

[[noreturn]] void RaiseMissingParam(std::string_view name) {
  RaiseScriptError(plat::Format("Не передан параметр %s", {std::string(name)}));
}

// A copy of the path argument, which must be given and be a path.
std::unique_ptr<TAtomPath> RequirePath(TParams* args, TContext* context,
                                       std::string_view name = "PATH") {
  // The reference owns the evaluated argument for the length of this function; atomValue and atom
  // are borrowed from it.
  TValueRef value(TParams::EvalParam(args, name, context));
  TValueAtomCustom* atomValue = AsAtomValue(value.Get());
  TAtomValue* atom = atomValue ? atomValue->GetAtom() : nullptr;
  // An absent value and an atom value without an atom both count as "not given". A value of
  // another kind, a list for example, gets past this line with a null atom and is reported below
  // as not being a path.
  if (!value || (atomValue && !atom)) RaiseMissingParam(name);
  if (!atom || !atom->ClassType().InheritsFrom(&TAtomPath::ClassInfo()))
    RaiseScriptError(plat::Format("Параметр %s не является путем", {std::string(name)}));
  // A copy, because the argument is released on return and callers go on to change the path or
  // move it into an action.
  return TAtomPath::CopyPath(atom);
}

// A copy of the object address argument, else of the record's current object.
std::unique_ptr<TAtomDataAddr> ObjectAddress(TParams* args, TContext* context,
                                             std::string_view name, const TFuncGetParams& params) {
  // An address given by the script wins over the current object. The error comes only when neither
  // is there, so a call with an explicit address works without a current object.
  std::unique_ptr<TAtomDataAddr> address = TFunctionDecl::GetParamAddr(args, context, name);
  if (!address) address = TAtomDataAddr::CopyDataAddr(params.CurrentObject);
  if (!address) RaiseScriptError(kNoCurrentObjectText);
  return address;
}

// Called by the transaction functions just before a block is closed, on success and on failure
// alike, so that what the reader cached inside the block is not served after it. A record without
// a reader needs nothing.
void ClearReader(TFuncGetParams& params) {
  if (params.Reader) params.Reader->Clear();
}

// The value along the path of the object, read through the record's reader (a reader of the call
// when the record has none: what is read lives on in the holders handed out). The holder of what
// was read, kept by the reader.
TSharedObj* ReadPath(TFuncGetParams& params, TCachedReader& ownReader, const TAtomDataAddr& address,
                     const TAtomPath& path, std::int32_t func, TAtomValue* a, TAtomValue* b) {
  // Called for its check alone: without a current session the script gets the clear error here,
  // before the reader starts.
  ScriptSession();
  // The fallback reader belongs to the caller, not to this function, because the reader keeps the
  // returned holder: a reader local to this call would be gone before the caller could use the
  // result.
  TCachedReader& reader = params.Reader ? *params.Reader : ownReader;
  return PassDataErrors([&] { return reader.ReadPathValue(address, path, func, a, b); });
}

// A live view of a read value: an atom node or a list, nil for nothing read.
TValue* LiveValue(TSharedObj* holder) {
  // Borrowed from the holder. The views below take a share of the holder instead, so they stay
  // valid after the reader is cleared or destroyed.
  TObject* value = holder->GetObject();
  if (!value) return nullptr;
  if (dynamic_cast<TAtomVal*>(value)) return new TValueAtomOM(TSharedObj::CreateShared(holder));
  if (dynamic_cast<TListVal*>(value)) return new TValueListOM(TSharedObj::CreateShared(holder));
  RaiseScriptError(kUnsupportedValueText);
}

// A null atom is written as null data of size zero, so SET can be given a VALUE without an atom.
// Otherwise the action gets the atom's raw bytes and their size.
void SetRawAtom(TActionSetAtomValue& action, const TAtomValue* atom) {
  if (atom)
    action.SetRawValue(atom->GetData(), static_cast<std::uint32_t>(atom->GetDataSize()));
  else
    action.SetRawValue(nullptr, 0);
}

// The last attribute along the path of the object at the address (and its element index).
TAttr& ResolveLastAttr(const TAtomDataAddr& address, const TAtomPath& path,
                       std::uint32_t& element) {
  // Opens the object only to walk the path. The attribute pointer starts as null so that a path
  // leading to no attribute can be told from a resolved one; element is filled in by the walk.
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  TAttr* attr = nullptr;
  object->ResolvePath(path, attr, element);
  if (!attr) RaiseScriptError("Attr = nil");
  return *attr;
}

// --- reading -------------------------------------------------------------------------------------

class TFD_Get : public TFD_Typed {
 public:
  TFD_Get()
      : TFD_Typed("GET",
                  "Получение значения из базы. По умолчанию идет обращение к объекту в "
                  "переменной $__curobject.",
                  {{"PATH", kPath},
                   {"OBJADDR", kPhysUnchecked},
                   {"OUTFUNC", kPhysUnchecked},
                   {"PARAM1", kPhysUnchecked},
                   {"PARAM2", kPhysUnchecked}},
                  kPhysAny) {}
  const char* ClassName() const override { return "TFD_Get"; }
  TValue* Execute(TContext* context, TParams* args) override {
    // The record is fetched before any argument is evaluated, so a script running without data
    // access gets that message rather than an error about a parameter.
    TFuncGetParams& params = RequireFuncGetParams(context);
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    std::unique_ptr<TAtomDataAddr> address = GetParamAddr(args, context, "OBJADDR");
    const std::int32_t func = GetParamInt(args, context, "OUTFUNC");
    TValueRef first(TParams::EvalParam(args, "PARAM1", context));
    TValueRef second(TParams::EvalParam(args, "PARAM2", context));
    // Both atoms are borrowed from the references above, which therefore have to live until the
    // read is done. They are the operands passed along with OUTFUNC.
    TAtomValue* a = ValueAtomOf(first.Get(), nullptr);
    TAtomValue* b = ValueAtomOf(second.Get(), nullptr);
    // The current object is used only when OBJADDR gave no address; PARAM1 and PARAM2 have been
    // evaluated by then, so their errors come first.
    if (!address) address = TAtomDataAddr::CopyDataAddr(params.CurrentObject);
    if (!address) RaiseScriptError(kNoCurrentObjectText);
    // Used only when the record has no reader. It has to outlive the ReadPath call, because
    // LiveValue still needs the holder it keeps.
    TCachedReader ownReader;
    return LiveValue(ReadPath(params, ownReader, *address, *path, func, a, b));
  }
};

class TFD_GetImageForReport : public TFD_Typed {
 public:
  TFD_GetImageForReport()
      : TFD_Typed("GETIMAGEFORREPORT", "Получение значения IMAGE как строки для отчёта.",
                  {{"PATH", kPath}, {"OBJADDR", kPhysUnchecked}}, kPhysAny) {}
  const char* ClassName() const override { return "TFD_GetImageForReport"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TFuncGetParams& params = RequireFuncGetParams(context);
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    std::unique_ptr<TAtomDataAddr> address = ObjectAddress(args, context, "OBJADDR", params);
    TCachedReader ownReader;
    // Reads the plain value: function number 0 and no operands.
    TSharedObj* holder = ReadPath(params, ownReader, *address, *path, 0, nullptr, nullptr);
    auto* node = dynamic_cast<TAtomVal*>(holder->GetObject());
    // Anything other than an atom is answered as GET would answer it: nil for nothing read, a live
    // view for a list.
    if (!node) return LiveValue(holder);
    auto* image = dynamic_cast<TAtomExternal*>(node->GetAtom());
    // An atom that is not of the external kind, or that holds no bytes, gives an empty string, so
    // the report gets a blank cell and not an error.
    if (!image || image->GetDataSize() == 0) return NewStringValue("");
    const TScriptHooks& hooks = ScriptHooks();
    // The converter is a hook that has to be set by the program. It is looked at only once there
    // is an image to convert, so empty images need no image library.
    if (!hooks.ImageCellOfPart)
      RaiseScriptError(
          "Преобразование изображений для отчета недоступно: библиотека "
          "изображений не подключена");
    TCellHolder cell = PassDataErrors(
        [&] { return hooks.ImageCellOfPart(image->GetData(), image->GetDataSize()); });
    // The picture travels as hexadecimal text, because the result is a string value; no cell from
    // the converter gives an empty string.
    return NewStringValue(cell ? CellToHex(cell.get()) : std::string());
  }
};

class TFD_ObjByKey : public TFD_Typed {
 public:
  TFD_ObjByKey()
      : TFD_Typed("OBJBYKEY",
                  "Получить объект из списка по ключу. Список берется по пути PATH из объекта "
                  "OBJ. Если OBJ не указан, то берется суперобъект. KEY - ключ строкой, по "
                  "которому ищется объект в списке.",
                  {{"PATH", kPath}, {"KEY", kPhysString}, {"OBJ", kAddr}}, kAddr) {}
  const char* ClassName() const override { return "TFD_ObjByKey"; }
  TValue* Execute(TContext* context, TParams* args) override {
    // Called for its check alone: the function needs a call with data access but uses nothing from
    // the record.
    RequireFuncGetParams(context);
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    const std::string key = GetParamStr(args, context, "KEY");
    std::unique_ptr<TAtomDataAddr> address = GetParamAddr(args, context, "OBJ");
    // Unlike GET and SET, a missing address means the superobject here, not the current object.
    if (!address) address = TAtomDataAddr::CreateID(kSuperObjectId);
    ScriptSession();
    // Resolving, reading the key text and the lookup form one step, so a data error from any of
    // them reaches the script with its own text.
    return PassDataErrors([&] {
      // The opened object is kept for the whole step, because the list is read from it again
      // below; that is why the path is walked here and not through ResolveLastAttr.
      std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(*address);
      TAttr* attr = nullptr;
      std::uint32_t element = 0;
      object->ResolvePath(*path, attr, element);
      if (!attr) RaiseScriptError("Attr = nil");
      // An attribute without a key type cannot be searched by key, and the key atom below could
      // not be created for it.
      if (!attr->KeyType)
        RaiseScriptError(plat::Format("Атрибут %s не является списком с ключами", {attr->Name}));
      // The key text is read by the attribute's own key type, so it is compared as that type and
      // not as a string: where keys are numbers, "15" is looked up as the number 15.
      std::unique_ptr<TAtomValue> keyAtom =
          CreateAtomForAttr(attr->KeyType, attr->KeyComplex, nullptr, 0);
      keyAtom->SetText(key);
      return NewAtomValue(ReadObjListValue(*object, attr->IDA, element, *keyAtom));
    });
  }
};

// --- the retail configuration's imports ----------------------------------------------------------

// An import function: reads the file text (and PARAM where declared), hands it to the
// configuration's import routine and returns nil. The routine's own errors reach the script with
// their texts.
class TFD_RetailImport : public TFD_Typed {
 public:
  TFD_RetailImport(std::string_view name, std::string_view help,
                   std::initializer_list<std::pair<std::string_view, TValuePhys>> params)
      : TFD_Typed(name, help, params, kPhysUnchecked) {}
  // Final, so that reading the arguments and passing on the error texts is the same for all
  // imports; a subclass supplies its declaration and Import.
  TValue* Execute(TContext* context, TParams* args) final {
    const std::string text = GetParamStr(args, context, "FILE_TEXT");
    // PARAM is read only by functions that declare it; for the others Import gets an empty string.
    const std::string param = HasParam("PARAM") ? GetParamStr(args, context, "PARAM") : "";
    PassErrorTexts([&] { Import(text, param); });
    return nullptr;
  }

 protected:
  // Does the actual import. An exception thrown here goes through PassErrorTexts on its way to the
  // script.
  virtual void Import(const std::string& text, const std::string& param) = 0;
};

class TFD_RenterImport : public TFD_RetailImport {
 public:
  TFD_RenterImport()
      : TFD_RetailImport("RENTERIMPORT", "Специфичный импорт данных",
                         {{"FILE_TEXT", kPhysString}}) {}
  const char* ClassName() const override { return "TFD_RenterImport"; }

 protected:
  void Import(const std::string& text, const std::string&) override { ImportTenants(text); }
};

class TFD_RenterImportFoto : public TFD_RetailImport {
 public:
  TFD_RenterImportFoto()
      : TFD_RetailImport("RENTERIMPORT_FOTO", "Специфичный импорт данных - фото",
                         {{"FILE_TEXT", kPhysString}}) {}
  const char* ClassName() const override { return "TFD_RenterImportFoto"; }

 protected:
  // The configuration keeps its picture files in this system folder, a "temp" folder that the
  // path layer maps below the base folder.
  void Import(const std::string& text, const std::string&) override {
    ImportPhotos(text, plat::ResolvePath("c:\\temp\\foto"));
  }
};

class TFD_RenterImportDogovors : public TFD_RetailImport {
 public:
  TFD_RenterImportDogovors()
      : TFD_RetailImport("RENTERIMPORT_DOGOVORS", "Специфичный импорт данных - договора",
                         {{"FILE_TEXT", kPhysString}}) {}
  const char* ClassName() const override { return "TFD_RenterImportDogovors"; }

 protected:
  void Import(const std::string& text, const std::string&) override { ImportContracts(text); }
};

class TFD_LeaseImport : public TFD_RetailImport {
 public:
  TFD_LeaseImport()
      : TFD_RetailImport("LEASEIMPORT",
                         "Специфичный импорт данных - арендаторы, торговые места и договора",
                         {{"FILE_TEXT", kPhysString}, {"PARAM", kPhysString}}) {}
  const char* ClassName() const override { return "TFD_LeaseImport"; }

 protected:
  // PARAM is read and not used.
  void Import(const std::string& text, const std::string&) override {
    ImportTenantsWithPlaces(text);
  }
};

class TFD_LeaseImport2 : public TFD_RetailImport {
 public:
  TFD_LeaseImport2()
      : TFD_RetailImport("LEASEIMPORT2",
                         "Специфичный импорт данных - арендаторы и договора; PARAM = "
                         "\"prodavci\" - импорт продавцов",
                         {{"FILE_TEXT", kPhysString}, {"PARAM", kPhysString}}) {}
  const char* ClassName() const override { return "TFD_LeaseImport2"; }

 protected:
  // Any other PARAM imports nothing.
  void Import(const std::string& text, const std::string& param) override {
    // The two conditions exclude each other, so at most one import runs. The comparison is exact,
    // letter case included.
    if (param.empty()) ImportTenantsWithPlaces(text);
    if (param == "prodavci") ImportSellers(text);
  }
};

// --- blocks --------------------------------------------------------------------------------------

class TFD_TransRead : public TFD_Typed {
 public:
  TFD_TransRead()
      : TFD_Typed("TRANSREAD",
                  "Исполнение BODY внутри транзакции на чтение. Возвращает результат исполнения "
                  "BODY.",
                  {{"BODY", kPhysAny}}, kPhysAny) {}
  const char* ClassName() const override { return "TFD_TransRead"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TFuncGetParams& params = RequireFuncGetParams(context);
    TTransactionBlocks& engine = ScriptEngine();
    // The block is opened before BODY is evaluated, so what BODY reads lies inside it.
    // AccessUserId gives 0 when the record's user text is not a usable number.
    engine.BeginRead(AccessUserId(params), 0);
    TValueRef result;
    try {
      // Evaluating the argument is what runs the body. It happens once, here, and not while the
      // arguments are gathered.
      result.Reset(TParams::EvalParam(args, "BODY", context));
    } catch (...) {
      // The handler takes every exception, including those by which RETURN, BREAK and CONTINUE
      // leave the body. A read block has nothing to apply or cancel, so one way of closing fits
      // them all. The exception then goes on to its own handler.
      ClearReader(params);
      engine.EndRead();
      throw;
    }
    // The same two steps in the same order as in the handler: first the reader, while the block is
    // still open, then the block. Each BeginRead is thus matched by one EndRead.
    ClearReader(params);
    engine.EndRead();
    return result.Detach();
  }
};

class TFD_TransWrite : public TFD_Typed {
 public:
  TFD_TransWrite()
      : TFD_Typed("TRANSWRITE",
                  "Исполнение BODY внутри транзакции на запись. Возвращает результат исполнения "
                  "BODY. APPLY - применять или откатывать транзакцию (по-умолчанию = true). ",
                  {{"BODY", kPhysAny}, {"APPLY", kPhysAny}}, kPhysAny) {}
  const char* ClassName() const override { return "TFD_TransWrite"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TFuncGetParams& params = RequireFuncGetParams(context);
    TTransactionBlocks& engine = ScriptEngine();
    // From here on, each way out of the function has to close the block exactly once; the handlers
    // and the end of the function share that duty.
    engine.BeginWrite(AccessUserId(params), false, 0);
    TValueRef result;
    try {
      result.Reset(TParams::EvalParam(args, "BODY", context));
    } catch (EScriptHidden&) {
      // RETURN, BREAK or CONTINUE leave the body early: that is a normal end of the block, which
      // is closed as APPLY says; cancelling it would silently lose what the block wrote.
      ClearReader(params);
      // APPLY is evaluated while the jump out of the body is pending. If APPLY itself fails, its
      // error takes the place of the jump and the block is cancelled.
      EndBlock(engine, args, context);
      throw;
    } catch (...) {
      ClearReader(params);
      // Any other exception is a failure of the body: its writes are rolled back without
      // evaluating APPLY, and the error is passed on.
      engine.EndWrite(false);
      throw;
    }
    ClearReader(params);
    // Stands outside the try, so a failure while closing does not reach the handlers above, which
    // would close the same block a second time.
    EndBlock(engine, args, context);
    return result.Detach();
  }

 private:
  // Closes the block as APPLY says (true when absent); a failing APPLY cancels it.
  static void EndBlock(TTransactionBlocks& engine, TParams* args, TContext* context) {
    // APPLY is evaluated here, after the body and before the block closes, so its expression can
    // depend on what the body has done.
    bool apply = false;
    try {
      apply = GetParamBool(args, context, "APPLY", true);
    } catch (...) {
      engine.EndWrite(false);
      throw;
    }
    // Outside the try above for the same reason: if closing fails, the error goes straight to the
    // script with no second EndWrite.
    engine.EndWrite(apply);
  }
};

// --- writing -------------------------------------------------------------------------------------

class TFD_Set : public TFD_Typed {
 public:
  TFD_Set()
      : TFD_Typed("SET", "Запись значения в базу.",
                  {{"PATH", kPath},
                   {"VALUE", kPhysAtom},
                   {"OBJADDR", kAddr},
                   {"OUTFUNC", kPhysNumber},
                   {"DEFER", kPhysLogic}},
                  kPhysAtom) {}
  const char* ClassName() const override { return "TFD_Set"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TFuncGetParams& params = RequireFuncGetParams(context);
    // The arguments are evaluated in the order PATH, DEFER, OBJADDR, VALUE, OUTFUNC, which matters
    // when their expressions have effects of their own.
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    const bool defer = GetParamBool(args, context, "DEFER", false);
    std::unique_ptr<TAtomDataAddr> address = GetParamAddr(args, context, "OBJADDR");
    // Holds the value to the end of the call: the atom below is borrowed from it, and the same
    // value is returned as the result.
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    TAtomValue* atom = ValueAtomOf(value.Get(), nullptr);
    const std::int32_t func = GetParamInt(args, context, "OUTFUNC");
    if (!address) address = TAtomDataAddr::CopyDataAddr(params.CurrentObject);
    if (!address) RaiseScriptError(kNoCurrentObjectText);
    TSessionContext& session = ScriptSession();
    PassDataErrors([&] {
      if (defer) {
        // Waits in the session's current block and runs when that block closes with success.
        auto set = std::make_unique<TActionSetAtomValue2>();
        // Path and address are moved in, because the action runs after this call has ended and
        // must own what it needs. It carries the object's address itself, so the session's current
        // object is not changed here.
        set->SetAttrPath(std::move(path));
        SetRawAtom(*set, atom);
        set->OutFunc = func;
        set->SetObjAddr(std::move(address));
        session.DeferAction(std::move(set));
        return;
      }
      // The immediate write takes two actions in a fixed order: the first makes the object current
      // in the session, the second sets the attribute by a path counted from that object. Swapped,
      // the write would go to whichever object was current before.
      TActionDObjSetCurrent current;
      current.SetObjAddr(std::move(address));
      session.ExecuteAction(current);
      TActionSetAtomValue set;
      set.SetAttrPath(std::move(path));
      SetRawAtom(set, atom);
      set.OutFunc = func;
      session.ExecuteAction(set);
    });
    // The script gets back the very value it passed in, not one read again from the base; the
    // reference is handed over to the caller.
    return value.Detach();
  }
};

class TFD_Set2 : public TFD_Typed {
 public:
  TFD_Set2()
      : TFD_Typed("SET2",
                  "Запись значения в объект. VALUE - строка. Удобно для импорта из текстового "
                  "файла.",
                  {{"OBJADDR", kAddr}, {"VALUE", kPhysString}, {"PATH", kPath}, {"OUTFUNC", kPhysNumber}},
                  kPhysAtom) {}
  const char* ClassName() const override { return "TFD_Set2"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TFuncGetParams& params = RequireFuncGetParams(context);
    std::unique_ptr<TAtomDataAddr> address = ObjectAddress(args, context, "OBJADDR", params);
    // Always taken as text, whatever the attribute's type; the conversion waits until the
    // attribute is known.
    const std::string text = GetParamStr(args, context, "VALUE");
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    const std::int32_t func = GetParamInt(args, context, "OUTFUNC");
    TSessionContext& session = ScriptSession();
    return PassDataErrors([&] {
      TActionDObjSetCurrent current;
      // A copy, because the address is needed once more below to resolve the attribute.
      current.SetObjAddr(TAtomDataAddr::CopyDataAddr(address.get()));
      session.ExecuteAction(current);
      std::uint32_t element = 0;
      // Has to come before the path is moved into the action further down. The element index is
      // required by the call but not used here.
      TAttr& attr = ResolveLastAttr(*address, *path, element);
      // The text is read by the attribute's own value type, with its parsing rules and errors.
      std::unique_ptr<TAtomValue> atom =
          CreateAtomForAttr(attr.ValueType(), attr.ValComplex(), nullptr, 0);
      // An unreadable text fails at this point, before the attribute is written.
      atom->SetText(text);
      TActionSetAtomValue set;
      set.SetAttrPath(std::move(path));
      SetRawAtom(set, atom.get());
      set.OutFunc = func;
      session.ExecuteAction(set);
      // Returns the parsed value, not the text: "12" written to a numeric attribute comes back as
      // a number.
      return NewAtomValue(std::move(atom));
    });
  }
};

class TFD_CreateObject : public TFD_Typed {
 public:
  TFD_CreateObject() : TFD_Typed("CREATE", "Создание нового объекта", {{"IDT", kPhysNumber}}, kAddr) {}
  const char* ClassName() const override { return "TFD_CreateObject"; }
  TValue* Execute(TContext* context, TParams* args) override {
    std::int32_t idt = 0;
    {
      // The inner scope releases the argument before the object is created. The record is required
      // only when IDT is missing, and its TypeNumber is used then; with IDT given, CREATE needs
      // just a session. A fractional IDT is rounded.
      TArgValue given = TParams::ReadParam(args, "IDT", context);
      idt = given ? RoundToInt32(ValueNum(given.Get())) : RequireFuncGetParams(context).TypeNumber;
    }
    TSessionContext& session = ScriptSession();
    TActionCreateNewObject action;
    action.SetObjClass(idt);
    // The answer is kept because an execution can end without an exception and still not have been
    // carried out; the number of the new object is read only after that check.
    const bool done = PassDataErrors([&] { return session.ExecuteAction(action); });
    // A tolerant session that rolled the creation back made no object.
    if (!done || action.ObjID == 0) return nullptr;
    return NewAtomValue(TAtomDataAddr::CreateID(action.ObjID));
  }
};

class TFD_DeleteObject : public TFD_Typed {
 public:
  TFD_DeleteObject() : TFD_Typed("DELETE", "Удаление объекта. ", {{"ADDR", kAddr}}, kPhysLogic) {}
  // The reported name differs from the C++ class name, as it does for PATH_CHANGE_IDE,
  // OBJADDR_MAKE and ISREEXEC below, so searching for one will not find the other.
  const char* ClassName() const override { return "TFD_DELETE_OBJECT"; }
  TValue* Execute(TContext* context, TParams* args) override {
    std::unique_ptr<TAtomDataAddr> address = GetParamAddr(args, context, "ADDR");
    // There is no fallback to the current object here, unlike in SET: a forgotten or empty ADDR
    // must raise and not delete the object the script happens to stand on.
    if (!address) RaiseMissingParam("ADDR");
    TSessionContext& session = ScriptSession();
    TActionDObjDelete action;
    action.SetObjAddr(std::move(address));
    PassDataErrors([&] { session.ExecuteAction(action); });
    return NewLogicValue(true);
  }
};

class TFD_Recalc : public TFD_Typed {
 public:
  TFD_Recalc()
      : TFD_Typed("RECALC",
                  "Пересчет значения по пути. В том числе пересчеты 'списков значений. Если "
                  "OBJADDR не передан, то путь отчитывается от текущего объекта источника.SOFT = "
                  "false - пересчет в одной транзакции.",
                  {{"PATH", kPath}, {"OBJADDR", kAddr}, {"SOFT", kPhysLogic}}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_Recalc"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TFuncGetParams& params = RequireFuncGetParams(context);
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    std::unique_ptr<TAtomDataAddr> address = ObjectAddress(args, context, "OBJADDR", params);
    // SOFT chooses both the routine and what it needs: true requires the program's engine, false a
    // current session, in which the value is recalculated. Each accessor is called for its check
    // alone, so a missing one is reported before any recalculation starts.
    if (GetParamBool(args, context, "SOFT", false)) {
      // Write blocks of its own on the program's engine, several objects each.
      ScriptEngine();
      QRecalcPathList(*address, *path);
    } else {
      ScriptSession();
      QRecalcValue(*address, *path);
    }
    return nullptr;
  }
};

// --- paths and addresses -------------------------------------------------------------------------

class TFD_PathChangeIde : public TFD_Typed {
 public:
  TFD_PathChangeIde()
      : TFD_Typed("PATH_CHANGE_IDE",
                  "Замена IDE в адресе объекта. Возвращает копию пути с произведеной заменой. "
                  "Если PathPos не передан, то используется последний элемент пути.",
                  {{"PATH", kPath}, {"IDE", kPhysNumber}, {"PATHPOS", kPhysNumber}}, kPath) {}
  const char* ClassName() const override { return "TFD_PATH_CHANGE_IDE"; }
  TValue* Execute(TContext* context, TParams* args) override {
    // RequirePath already returns a copy, so the changes below leave the script's own path as it
    // was.
    std::unique_ptr<TAtomPath> path = RequirePath(args, context);
    const std::int32_t ide = GetParamInt(args, context, "IDE");
    const std::int32_t position = GetParamInt(args, context, "PATHPOS");
    const std::int64_t count = path->GetCount();
    // Checked first, because a path without steps has no last element to replace.
    if (count == 0) RaiseScriptError("Путь PATH пуст");
    // A negative number has to be stopped before the unsigned cast below, which would turn -1 into
    // 4294967295.
    if (ide < 0) RaiseScriptError(plat::Format("Неверный номер элемента IDE: %d", {ide}));
    // Positions count from 1, and 0 stands for the last step. In a path of three steps, 1 to 3
    // name a step, 0 means the same step as 3, and 4 raises.
    if (position < 0 || position > count)
      RaiseScriptError(plat::Format("Позиция PATHPOS=%d вне пути из %d шагов",
                                    {position, static_cast<int>(count)}));
    if (position == 0)
      path->SetLastElement(static_cast<std::uint32_t>(ide));
    else
      path->SetElement(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(ide));
    return NewAtomValue(std::move(path));
  }
};

class TFD_SuperObjectAddr : public TFD_Typed {
 public:
  TFD_SuperObjectAddr() : TFD_Typed("SUPEROBJ", "Адрес суперобъекта. ", {}, kAddr) {}
  const char* ClassName() const override { return "TFD_SuperObjectAddr"; }
  TValue* Execute(TContext*, TParams*) override {
    return NewAtomValue(TAtomDataAddr::CreateID(kSuperObjectId));
  }
};

class TFD_ObjAddrMake : public TFD_Typed {
 public:
  TFD_ObjAddrMake()
      : TFD_Typed("OBJADDR_MAKE", "Создать адрес объекта из переданного IDO.", {{"IDO", kPhysNumber}},
                  kAddr) {}
  const char* ClassName() const override { return "TFD_ObjAddr_Make"; }
  TValue* Execute(TContext* context, TParams* args) override {
    const std::int32_t ido = GetParamInt(args, context, "IDO");
    // As with IDE, a negative number would become a huge one in the cast. Whether an object with
    // this number exists is not checked here.
    if (ido < 0) RaiseScriptError(plat::Format("Неверный номер объекта IDO: %d", {ido}));
    return NewAtomValue(TAtomDataAddr::CreateID(static_cast<std::uint32_t>(ido)));
  }
};

class TFD_CurObject : public TFD_Typed {
 public:
  TFD_CurObject()
      : TFD_Typed("___CURO",
                  "Устаревшая функция!!!! Текущий объект. Можно использовать и с двумя "
                  "подчеркиваниями без префикса db::.",
                  {}, kAddr) {}
  const char* ClassName() const override { return "TFD_CurObject"; }
  TValue* Execute(TContext* context, TParams*) override {
    // Reads the script variable, not the current object of the call's record that GET and SET fall
    // back to. The script gets a clone, so the variable's own value is not handed out.
    return TValue::SafeClone(GetScriptVar(context, "__CUROBJECT"));
  }
};

// --- facts of the session ------------------------------------------------------------------------

class TFD_IsReexec : public TFD_Typed {
 public:
  TFD_IsReexec() : TFD_Typed("ISREEXEC", "Флаг переисполнения транзакций.", {}, kPhysLogic) {}
  const char* ClassName() const override { return "TFD_isReexec"; }
  TValue* Execute(TContext*, TParams*) override {
    // Reexecution is a number in the session; anything but zero counts as true.
    return NewLogicValue(ScriptSession().Reexecution != 0);
  }
};

class TFD_MetaGUID : public TFD_Typed {
 public:
  TFD_MetaGUID() : TFD_Typed("METAGUID", "GUID метаданных исполнения.", {}, kPhysString) {}
  const char* ClassName() const override { return "TFD_MetaGUID"; }
  TValue* Execute(TContext*, TParams*) override {
    // A session can be without metadata, so this pointer is checked before the GUID is read.
    TDeclaration* declaration = ScriptSession().GetDeclaration();
    if (!declaration) RaiseScriptError("Сессия данных не имеет метаданных");
    return NewStringValue(declaration->GUID);
  }
};

}  // namespace

// The gate for functions that need data access: without a record in the context it raises the
// error that suggests the script is running on the client side. The reference belongs to the
// context, and callers must not free it.
TFuncGetParams& RequireFuncGetParams(TContext* context) {
  TFuncGetParams* params = FindFuncGetParams(context);
  if (!params) RaiseScriptError(kNoAccessText);
  return *params;
}

// Turns the record's user text into a number for the transaction engine. Only plain decimal digits
// are accepted; an empty text, a sign, a space or a letter gives 0 and not an error.
std::uint32_t AccessUserId(const TFuncGetParams& params) {
  const std::string& text = params.User;
  // Ten digits are enough for the largest 32-bit number, 4294967295. The limit also keeps the sum
  // below far from overflowing 64 bits, since ten digits give at most 9999999999.
  if (text.empty() || text.size() > 10) return 0;
  std::uint64_t id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can still exceed 32 bits: "4294967295" is kept, while "4294967296" gives 0 and does
  // not wrap round to a different user's number.
  return id > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(id);
}

// A function class above reaches scripts only through its line here. The name scripts call is the
// one given in the class's constructor, not the class name.
void TFuncUnitDB::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_Get>());
  RegisterScriptFunction(context, std::make_unique<TFD_Set>());
  RegisterScriptFunction(context, std::make_unique<TFD_TransRead>());
  RegisterScriptFunction(context, std::make_unique<TFD_TransWrite>());
  RegisterScriptFunction(context, std::make_unique<TFD_CreateObject>());
  RegisterScriptFunction(context, std::make_unique<TFD_SuperObjectAddr>());
  RegisterScriptFunction(context, std::make_unique<TFD_IsReexec>());
  RegisterScriptFunction(context, std::make_unique<TFD_CurObject>());
  RegisterScriptFunction(context, std::make_unique<TFD_PathChangeIde>());
  RegisterScriptFunction(context, std::make_unique<TFD_DeleteObject>());
  RegisterScriptFunction(context, std::make_unique<TFD_MetaGUID>());
  RegisterScriptFunction(context, std::make_unique<TFD_ObjAddrMake>());
  RegisterScriptFunction(context, std::make_unique<TFD_Recalc>());
  RegisterScriptFunction(context, std::make_unique<TFD_Set2>());
  RegisterScriptFunction(context, std::make_unique<TFD_ObjByKey>());
  RegisterScriptFunction(context, std::make_unique<TFD_RenterImport>());
  RegisterScriptFunction(context, std::make_unique<TFD_RenterImportFoto>());
  RegisterScriptFunction(context, std::make_unique<TFD_RenterImportDogovors>());
  RegisterScriptFunction(context, std::make_unique<TFD_LeaseImport>());
  RegisterScriptFunction(context, std::make_unique<TFD_LeaseImport2>());
  RegisterScriptFunction(context, std::make_unique<TFD_GetImageForReport>());
}

}  // namespace kr
