// The functional framework: the base of every functional with its typed parameter values, the
// declaration records that describe each functional class and the inputs of incoming functionals.
// Their shape flags are the metadata's value shapes (metadata/model/value_shapes.h).
//
// Two words are kept apart: parameter values ("properties") are atom values held by the
// functional object itself, set in the designer and stored with the binding; inputs are the
// numbered parameters of an incoming functional's declaration, fed at run time by sockets.
//
// A functional object is made by the registry (func_manager.h), which runs AfterConstruction and
// sets Decl; made any other way it must be given both before use. Declarations belong to the
// registry and live as long as it does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"
#include "data/values/atom_values.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_shapes.h"

namespace kr {

class TFuncDecl;

// --- Inputs of incoming functionals ---------------------------------------------------------

class TInParam : public TObject {
 public:
  // The input may be fed through a list transport, so that several values arrive.
  std::uint8_t SeveralSources = 0;
  std::string Hint;
  std::string Caption;
  std::uint8_t ListParam = 0;
  std::int32_t Index = 0;  // 1-based position in its list, set when added
  // Read by the object model's socket check when a socket is connected to the input.
  std::uint8_t ChainOption3 = 0;
  std::uint8_t ChainOption4 = 0;
  std::uint8_t ActiveLink = 0;
  std::uint8_t ReverseAllowed = 0;
  std::uint8_t IterativeReverse = 0;
  std::uint8_t ElementValues = 0;
  // A further flag that some declarations set; nothing reads it.
  std::uint8_t ExtraFlag = 0;
};

// Owns its inputs; 1-based.
class TInParamList : public TObject {
 public:
  int Count() const { return FItems.GetCount(); }
  // A position outside 1..Count raises the list's index error.
  TInParam* GetParam(int n) const { return static_cast<TInParam*>(FItems.GetItem(n)); }
  void Clear() { FItems.Clear(); }
  // Appends and sets the input's Index; returns the position.
  int Add(std::unique_ptr<TInParam> param);

 private:
  TIndexList FItems{omObject};
};

// --- Declaration records --------------------------------------------------------------------

class TFuncEx;

class TFuncDecl : public TObject {
 public:
  TFuncDecl();
  ~TFuncDecl() override;

  std::string IconKey;   // image address of the icon
  std::string Hint;      // description shown in the designer
  std::string Caption;   // name shown in lists
  TClass FuncClass = nullptr;
  std::int32_t Index = 0;  // 1-based position in the registry list; the declaration key
  std::string ShortCaption;  // short symbol shown on diagrams

  // An object of FuncClass, made without parameter values, that answers the class-level
  // questions (usage flags, hidden, applicability); set by the registry.
  const TFuncEx* Prototype() const { return FPrototype.get(); }
  void SetPrototype(std::unique_ptr<TFuncEx> prototype);

 private:
  std::unique_ptr<TFuncEx> FPrototype;
};

class TInFuncDecl : public TFuncDecl {
 public:
  TInFuncDecl();
  ~TInFuncDecl() override;

  std::unique_ptr<TInParamList> Params;  // owned, made with the record
  // A standard type number (0 none) that an attribute computed by the functional must descend
  // from.
  std::uint8_t FixedType = 0;
  std::uint8_t Shapes = 0;
  // Set: a value written back into the attribute goes to the functional's deletion handler.
  std::uint8_t DeletionHandler = 0;

  // With FixedType set and the point's value type descending from that standard type, true;
  // otherwise the class's own test (TIncomingFunc::AcceptsSocketType).
  bool IsApplicable(const TFuncPnt& point) const;
};

class TOutFuncDecl : public TFuncDecl {
 public:
  std::uint8_t SourceType = 1;
  std::uint8_t IterativeMemory = 0;
  std::uint8_t ListTransport = 0;
  std::uint8_t WholeValue = 0;
  std::uint8_t Shapes = 0;
  std::uint8_t KeyedResult = 0;
  std::uint8_t ReverseAllowed = 0;
  std::string NearParamCaption;
  std::string FarParamCaption;
  std::string NearParam2Caption;
  // 0 not used, 1 optional, 2 required.
  std::uint8_t FarParamMode = 0;
  std::uint8_t NearParamMode = 0;
  std::uint8_t NearParam2Mode = 0;
  std::uint8_t ReverseAsState = 0;
};

class TSourceFuncDecl : public TFuncDecl {};

// Creates a TInParam with the two texts and flags, appends it and gives it back so that the
// caller sets the remaining flags; its position goes to *index when asked.
TInParam* AddParam(TInParamList& list, std::string_view caption, std::string_view hint,
                   bool severalSources, bool listParam, int* index = nullptr);

// The flags of an input that AddInput sets.
enum TInParamFlag : unsigned {
  ipSeveral = 1,  // SeveralSources
  ipChain3 = 2,   // ChainOption3
  ipChain4 = 4,   // ChainOption4
  ipLink = 8,     // ActiveLink
  ipReverse = 16  // ReverseAllowed
};
// AddParam of a single-value input with the flags given as a set of TInParamFlag.
TInParam* AddInput(TInParamList& list, std::string_view caption, std::string_view hint,
                   unsigned flags);
// Sets the texts, the fixed type and the shapes of an incoming declaration.
void SetInDeclTexts(TInFuncDecl& decl, std::string_view caption, std::string_view shortCaption,
                    std::string_view icon, std::string_view hint, std::uint8_t fixedType,
                    std::uint8_t shapes);

// One registry list of declarations of one kind; owns them; 1-based. A slot may be empty
// (a reserved position).
class TFuncDelcList : public TObject {
 public:
  int Count() const { return FItems.GetCount(); }
  // The declaration at the position; nil for a reserved position; outside 1..Count raises the
  // list's index error.
  TFuncDecl* GetDecl(int n) const { return static_cast<TFuncDecl*>(FItems.GetItem(n)); }
  // Appends the record (nil reserves the position), sets its Index and returns the position.
  int Add(std::unique_ptr<TFuncDecl> decl);

 private:
  TIndexList FItems{omObject};
};

// A plain list of declarations that callers fill to collect a selection; owns nothing.
class TInFuncDeclList : public TObject {
 public:
  int Add(TFuncDecl* decl) { return FItems.Add(decl); }
  int Count() const { return FItems.GetCount(); }
  TFuncDecl* GetDecl(int n) const { return static_cast<TFuncDecl*>(FItems.GetItem(n)); }

 private:
  TIndexList FItems{omNone};
};

// --- The functional base --------------------------------------------------------------------

class TFuncEx : public TFunctional {
 public:
  KR_ROOT_CLASS(TFuncEx)

  TFuncEx();
  // Frees the parameter values it holds.
  ~TFuncEx() override;
  TFuncEx(const TFuncEx&) = delete;
  TFuncEx& operator=(const TFuncEx&) = delete;

  // The class's declaration in the registry; never owned.
  const TFuncDecl* Decl = nullptr;
  // Of a placeholder: the stored class name that is not registered; empty otherwise.
  std::string KeptClassName;
  // Of a placeholder: the stored parameter texts, one per stored child record, kept to be
  // written back unchanged.
  std::vector<std::string> KeptParams;

  // The kept parameter texts joined by CR LF.
  std::string KeptParamText() const;

  // --- TFunctional ---
  // A new object of this class, with AfterConstruction run.
  std::unique_ptr<TFunctional> NewInstance() const override;
  // Takes Decl and every parameter value from a TFuncEx source (any other source raises the
  // invalid-cast error). The stored name and texts that a placeholder keeps are copied too, so
  // that a copied binding is stored as it was.
  void CopyFrom(const TFunctional& source) override;

  // --- Parameter values ---
  // The base keeps the values in slots of its own; a class that keeps them elsewhere overrides
  // both. n outside 1..GetParamCount raises "CASE OUT OF RANGE: Param".
  // The functional's own value of parameter n (1-based), owned by it; may be nil.
  virtual TAtomValue* GetParam(int n) const;
  // Stores value as parameter n, taking it over and freeing the previous one.
  virtual void SetParam(int n, std::unique_ptr<TAtomValue> value);
  // Made by the kind bases: the declaration record of the class, filled by FillDecl, with
  // FuncClass set to the object's class.
  virtual std::unique_ptr<TFuncDecl> CreateDecl() const = 0;
  virtual std::string GetParamCaption(int n) const;
  virtual int GetParamCount() const { return 0; }
  // The text of the allowed values shown in the designer.
  virtual std::string GetParamDomainText(int n) const;
  virtual bool CanSetParam(int n, const TAtomValue* value) const;
  // A new empty value of parameter n's atom class; the base raises "вызов абстрактной функции".
  virtual std::unique_ptr<TAtomValue> CreateParamValue(int n) const;
  // Called with the binding point so that a class can inspect the bound attribute.
  virtual void Prepare(const TFuncPnt& point);
  // 1. CanSetParam refused: "значение не может быть установлено свойтсву". 2. A value held at
  // n is assigned from value (type-checked; nil makes it unset); the offered value is then
  // dropped. 3. Otherwise the value is stored with SetParam. On an error the value is freed and
  // the error passes on.
  void SetParamValue(int n, std::unique_ptr<TAtomValue> value);

  // Gives every parameter its empty value; the registry calls it right after construction.
  void AfterConstruction();

  bool IsPlaceholder() const { return !KeptClassName.empty(); }

  // Declaration keys. A key is a position in one kind's list; callers compare functionals of
  // the same kind.
  // The Index of the functional's declaration; 0 for nil or a functional without one.
  static std::int32_t FunctionalDeclKey(const TFunctional* functional);
  // Both absent (key 0, nil): true; one absent: false; else the keys are equal.
  static bool FunctionalHasDeclKey(std::int32_t key, const TFunctional* functional);
  // Both nil: true; one nil: false; else the declaration keys are equal.
  static bool SameFunctional(const TFunctional* a, const TFunctional* b);
  // The class name a binding stores: the kept name of a placeholder, else the class's name.
  std::string StoredClassName() const;

 private:
  std::vector<std::unique_ptr<TAtomValue>> FParams;  // slot n - 1 holds parameter n
};

}  // namespace kr
