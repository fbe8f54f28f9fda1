/*
 * Gives scripts two sets of functions: loading an XML text and walking its nodes, and running
 * regular expressions. A loaded document is shared by pointer, and its root goes back to the
 * script as a node value from which the other XML functions reach children, attributes and text.
 * Node functions have one common step that evaluates the node argument and returns nil for a nil
 * node before their own code runs. An expression value keeps its engine between calls, so EXEC
 * leaves its match there and MATCH reads it from the same value. Parsing and matching report the
 * text size to the run's accounting before the work starts.
 */
#include "script/units/xml_regexp_units.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "foundation/base/errors.h"
#include "platform/format.h"
#include "script/core/typed_decl.h"

namespace kr {

namespace {

// The declarations below use these two as parameter and result types, and GetPhys of the value
// classes returns them, so the declared and the reported type agree.
const TValuePhys kPhysXmlNode{1, "XMLNODE"};
const TValuePhys kPhysRegExp{1, "RegExp"};

// The value of a node, expression or other class argument: a new reference, nil when absent or
// nil; a value of another class is the invalid cast.
template <class TClass>
TValueRef EvalClassArg(TParams* args, TContext* context, std::string_view name) {
  TValueRef value(TParams::EvalParam(args, name, context));
  // Callers rely on this check: after it they use static_cast on any value that is not nil.
  if (value && !dynamic_cast<TClass*>(value.Get())) RaiseInvalidCast();
  return value;
}

// A function over one node argument: nil when the node is absent or nil.
class TXmlNodeDecl : public TFD_Typed {
 public:
  TXmlNodeDecl(std::string_view name, std::string_view help, std::string_view nodeParam,
               std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
               TValuePhys result)
      : TFD_Typed(name, help, params, std::move(result)), FNodeParam(nodeParam),
        FNodeOnly(params.size() == 1) {}
  // A function whose only parameter is the node answers the node's type for every name.
  void GetParamType(TContext* context, std::string_view param, TValuePhys& phys) override {
    if (FNodeOnly)
      phys = kPhysXmlNode;
    else
      TFD_Typed::GetParamType(context, param, phys);
  }
  TValue* Execute(TContext* context, TParams* args) override {
    // Held until Run returns, so the node reference given to Run stays valid for the whole call.
    TValueRef value = EvalClassArg<TValueXMLNode>(args, context, FNodeParam);
    // The node is evaluated first, and a nil one ends the call here, so INDEX or NAME expressions
    // in the same call are then not evaluated.
    if (!value) return nullptr;
    return Run(*static_cast<TValueXMLNode*>(value.Get()), context, args);
  }
  // Called only with a node that is present and of the right class. The implementation evaluates
  // the remaining arguments itself, and a null result is the script's nil.
  virtual TValue* Run(TValueXMLNode& node, TContext* context, TParams* args) = 0;

 private:
  std::string FNodeParam;
  bool FNodeOnly;
};

// A node function given as a function of the node value and the call.
class TXmlNodeFunc : public TXmlNodeDecl {
 public:
  using TRun = TValue* (*)(TValueXMLNode&, TContext*, TParams*);
  // nodeParam has to repeat one of the names in params, since Execute looks the node up by it; the
  // registrations below use "NODE" or "ELEM".
  TXmlNodeFunc(std::string_view name, std::string_view help, std::string_view nodeParam,
               std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
               TValuePhys result, TRun run)
      : TXmlNodeDecl(name, help, nodeParam, params, std::move(result)), FRun(run) {}
  TValue* Run(TValueXMLNode& node, TContext* context, TParams* args) override {
    return FRun(node, context, args);
  }

 private:
  // A plain function pointer, so only a lambda without captures fits; whatever it needs must come
  // through the node, the context and the arguments.
  TRun FRun;
};

class TFD_XMLLoadFromText : public TFD_Typed {
 public:
  TFD_XMLLoadFromText()
      : TFD_Typed("LOAD_FROM_TEXT", "Загрузка XML документа из строки STR.",
                  {{"STR", kPhysString}}, kPhysXmlNode) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // A named local because the parser reads the text through a view, which must not outlive this
    // holder.
    const TTextArg text(args, context, "STR");
    std::shared_ptr<plat::TXmlDocument> document = LoadXmlScriptText(text.Text());
    // Taken in its own statement: inside the call below, the document pointer could already be
    // moved from when it is dereferenced.
    plat::TXmlNode root = document->DocumentNode();
    return new TValueXMLNode(std::move(document), std::move(root));
  }
};

// The expression argument, which must be given.
TValueRegExp& RequireRegExp(const TValueRef& value) {
  // Unlike the XML functions, where a nil node gives nil, a missing expression is an error. The
  // reference returned below is good only while the caller keeps its TValueRef.
  if (!value) RaiseScriptError("Не передано регулярное выражение REGEXP");
  return *static_cast<TValueRegExp*>(value.Get());
}

class TFD_RXNew : public TFD_Typed {
 public:
  TFD_RXNew()
      : TFD_Typed("NEW", "Создание нового рег. выражения из строки STR.", {{"STR", kPhysString}},
                  kPhysRegExp) {}
  // Compiled at its first run.
  TValue* Execute(TContext* context, TParams* args) override {
    return new TValueRegExp(GetParamStr(args, context, "STR"));
  }
};

// The outcome is more than the returned logic value: the sub-matches stay in the engine of the
// REGEXP value, where a later MATCH finds them.
class TFD_RXExec : public TFD_Typed {
 public:
  TFD_RXExec()
      : TFD_Typed("EXEC",
                  "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, "
                  "true - если выражение подошло.",
                  {{"REGEXP", kPhysRegExp}, {"STR", kPhysString}}, kPhysLogic) {}
  // The text is taken up to its first character of code 0.
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value = EvalClassArg<TValueRegExp>(args, context, "REGEXP");
    TValueRegExp& regexp = RequireRegExp(value);
    const TTextArg source(args, context, "STR");
    std::string_view text = source.Text();
    // For example, a five-byte text "ab", zero, "cd" is matched as "ab"; a text without a zero is
    // used whole.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
      text = text.substr(0, zero);
    return NewLogicValue(regexp.Exec(text));
  }
};

class TFD_RXMatch : public TFD_Typed {
 public:
  TFD_RXMatch()
      : TFD_Typed("MATCH", "Взять NUM-результат выборки из регулярного выражения REGEXP.",
                  {{"REGEXP", kPhysRegExp}, {"NUM", kPhysNumber}}, kPhysString) {}
  // The empty text for a sub-match that does not exist or took no part; the engine is not run.
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value = EvalClassArg<TValueRegExp>(args, context, "REGEXP");
    TValueRegExp& regexp = RequireRegExp(value);
    // Fractions are dropped toward zero, so 1.9 reads sub-match 1 and -0.5 reads sub-match 0.
    const long double n = std::trunc(GetParamNum(args, context, "NUM"));
    // Written as a negated range so that a value that is not a number also lands here. The test
    // must come before the cast to int, which is undefined for values int cannot hold.
    if (!(n >= 0 && n <= plat::TRegExpr::MaxSubExpr)) return NewStringValue("");
    return NewStringValue(regexp.Engine().Match(static_cast<int>(n)));
  }
};

TValue* NumberOf(int count) { return NewNumberValue(count); }

// This and NameArg are free functions because the lambdas that call them are not members of a
// declaration class.
std::int32_t IndexArg(TParams* args, TContext* context) {
  return TFunctionDecl::GetParamInt(args, context, "INDEX");
}

std::string NameArg(TParams* args, TContext* context) {
  return TFunctionDecl::GetParamStr(args, context, "NAME");
}

}  // namespace

// Estimates the memory of a parsed tree without parsing: the text size plus kXmlNodeBytes for
// every '<' or '='. For <a b="1">x</a> that is 14 bytes and three marks, so 14 + 3 *
// kXmlNodeBytes. Closing tags and an '=' inside plain text count as well; an empty text gives 0.
std::int64_t XmlTreeBytes(std::string_view text) {
  std::int64_t nodes = 0;
  constexpr std::size_t kChunk = 64 * 1024;
  // Each piece is reported to ScriptWalk before it is counted, so a long text is accounted for in
  // steps. A text of 150000 bytes goes as 65536, 65536 and 18928, substr shortening the last one.
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    const std::string_view chunk = text.substr(at, kChunk);
    ScriptWalk(static_cast<std::int64_t>(chunk.size()));
    nodes += std::count_if(chunk.begin(), chunk.end(), [](char c) { return c == '<' || c == '='; });
  }
  return static_cast<std::int64_t>(text.size()) + nodes * kXmlNodeBytes;
}

namespace {

// A document and its charge to the budget of the run that parsed it, which go together.
struct TChargedXmlDocument {
  plat::TXmlDocument Document;
  TScriptHeldBytes Charge;
};

}  // namespace

// Parses a text by one of two routes: if its declaration names cp1251 as the expression below
// spells it, that attribute is cut out and the rest loaded as text; otherwise the bytes are loaded
// as they are.
std::shared_ptr<plat::TXmlDocument> LoadXmlScriptText(std::string_view text) {
  // Compiled once; each call runs a copy, which shares the compiled form.
  static const plat::TRegExpr declaration = [] {
    // Group 1 covers just the encoding attribute, the part that is erased later; the rest of the
    // expression ties it to an XML declaration.
    plat::TRegExpr expression(R"(<\?xml\s*.+(encoding="cp1251")\s*\?>)");
    expression.Compile();
    return expression;
  }();
  // The tree is charged before it is built; a text whose tree the budget has no room for is
  // never parsed.
  auto charged = std::make_shared<TChargedXmlDocument>();
  charged->Charge.Charge(XmlTreeBytes(text));
  // Points at the document but shares ownership of the whole TChargedXmlDocument, so the charge
  // lasts as long as anyone holds the document.
  std::shared_ptr<plat::TXmlDocument> document(charged, &charged->Document);
  // Exec stores match positions in the object it runs on, so the shared constant is left alone and
  // a local copy is run.
  plat::TRegExpr engine(declaration);
  // The declaration ends at the first "?>": looking only there keeps the expression's ".+" from
  // walking the whole document back, which past the match limit would refuse any large one.
  const std::size_t end = text.find("?>");
  // The two added characters keep "?>" itself in the searched part, which the expression needs in
  // order to match. A text without "?>" goes directly to the other branch.
  if (end != std::string_view::npos && engine.Exec(text.substr(0, end + 2))) {
    // Covers the second copy of the text made here, and is charged before that copy exists.
    TScriptHeldBytes copy;
    copy.Charge(static_cast<std::int64_t>(text.size()));
    std::string source(text);
    // The searched part starts at offset 0, so its positions also hold in the full copy. <?xml
    // version="1.0" encoding="cp1251"?> becomes <?xml version="1.0" ?>.
    source.erase(static_cast<std::size_t>(engine.MatchPos(1)),
                 static_cast<std::size_t>(engine.MatchLen(1)));
    document->LoadFromText(source);
  } else {
    document->LoadFromBytes(text.data(), text.size());
  }
  return document;
}

// Writes out the whole document, not just this node, so every node value of one document gives the
// same text; without a document only "XML=" remains.
std::string TValueXMLNode::GetInfoText() const {
  return plat::Format("XML=%s", {FDocument ? FDocument->SaveToText() : std::string()});
}

TValue* TValueXMLNode::Clone() const { RaiseNotImplemented(); }

void TValueXMLNode::GetPhys(TContext*, TValuePhys& phys) { phys = kPhysXmlNode; }

std::string TValueRegExp::GetInfoText() const {
  return plat::Format("RX=%s", {FEngine.Expression()});
}

void TValueRegExp::GetPhys(TContext*, TValuePhys& phys) { phys = kPhysRegExp; }

// The previous text's charge is dropped before the new one is made, so repeated runs do not add
// up: two runs over 1000 bytes leave 1000 charged, not 2000. The charge comes before the engine
// runs, and it remains after the return.
bool TValueRegExp::Exec(std::string_view text) {
  const auto size = static_cast<std::int64_t>(text.size());
  FKept.Clear();
  ScriptWalk(size);
  FKept.Charge(size);
  return FEngine.Exec(text);
}

void TFuncUnitXML::RegisterFunctions() {
  TContext* context = OwnContext();
  using plat::TXmlNode;
  auto add = [context](std::string_view name, std::string_view help, std::string_view nodeParam,
                       std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                       TValuePhys result, TXmlNodeFunc::TRun run) {
    RegisterScriptFunction(
        context, std::make_unique<TXmlNodeFunc>(name, help, nodeParam, params, result, run));
  };
  RegisterScriptFunction(context, std::make_unique<TFD_XMLLoadFromText>());
  add("GET_NAME", "Получить имя текущего элемента NODE", "NODE", {{"NODE", kPhysXmlNode}},
      kPhysString, [](TValueXMLNode& node, TContext*, TParams*) -> TValue* {
        return NewStringValue(node.Node().NodeName());
      });
  add("GET_CHILD_COUNT", "Количество дочерних элементов в NODE", "NODE", {{"NODE", kPhysXmlNode}},
      kPhysNumber, [](TValueXMLNode& node, TContext*, TParams*) -> TValue* {
        return NumberOf(node.Node().ChildCount());
      });
  add("GET_CHILD", "Получение дочернего элемента от переданного NODE по индексу INDEX", "NODE",
      {{"NODE", kPhysXmlNode}, {"INDEX", kPhysNumber}}, kPhysXmlNode,
      [](TValueXMLNode& node, TContext* c, TParams* a) -> TValue* {
        return node.NodeValue(node.Node().Child(IndexArg(a, c)));
      });
  add("GET_CHILD_BY_NAME", "Получение дочернего элемента NODE по имени NAME.", "NODE",
      {{"NODE", kPhysXmlNode}, {"NAME", kPhysString}}, kPhysXmlNode,
      [](TValueXMLNode& node, TContext* c, TParams* a) -> TValue* {
        // Evaluated once ahead of the loop, so a NAME expression does not run again for each
        // child.
        const std::string name = NameArg(a, c);
        // Returns the first match in sibling order: among children b, c, c the name "c" stops at
        // the second child. Names must be equal exactly, and each child examined costs one script
        // step.
        for (TXmlNode child = node.Node().FirstChild(); child; child = child.NextSibling()) {
          ScriptStep();
          if (child.NodeName() == name) return node.NodeValue(child);
        }
        return nullptr;
      });
  add("GET_ATTR_BY_NAME",
      "Получение значения атрибута по имени. Если запрошенного атрибута нет, то возвращается "
      "nil.",
      "NODE", {{"NODE", kPhysXmlNode}, {"NAME", kPhysString}}, kPhysString,
      [](TValueXMLNode& node, TContext* c, TParams* a) -> TValue* {
        const std::optional<std::string> value = node.Node().Attribute(NameArg(a, c));
        // The optional separates the two cases: a value that is present but empty is returned as
        // an empty text, and only an absent one becomes nil.
        return value ? NewStringValue(*value) : nullptr;
      });
  add("GET_ATTR_COUNT", "Получение количества атрибутов в текущем элементе.", "NODE",
      {{"NODE", kPhysXmlNode}}, kPhysNumber,
      [](TValueXMLNode& node, TContext*, TParams*) -> TValue* {
        return NumberOf(node.Node().AttributeCount());
      });
  add("GET_ATTR_NAME", "Получение имени атрибута по индексу.", "NODE",
      {{"NODE", kPhysXmlNode}, {"INDEX", kPhysNumber}}, kPhysString,
      [](TValueXMLNode& node, TContext* c, TParams* a) -> TValue* {
        return NewStringValue(node.Node().AttributeName(IndexArg(a, c)));
      });
  add("GET_ATTR_VALUE", "Получение значения атрибута по индексу.", "NODE",
      {{"NODE", kPhysXmlNode}, {"INDEX", kPhysNumber}}, kPhysString,
      [](TValueXMLNode& node, TContext* c, TParams* a) -> TValue* {
        return NewStringValue(node.Node().AttributeValue(IndexArg(a, c)));
      });
  add("IS_NODE",
      "Переданный элемент является узлом? У узла есть имя, атрибуты и дочерние элементы. "
      "Функция возвращает BOOL.",
      "ELEM", {{"ELEM", kPhysXmlNode}}, kPhysLogic,
      [](TValueXMLNode& node, TContext*, TParams*) -> TValue* {
        // False is for a node of another type; a nil ELEM never gets here and gives nil.
        return NewLogicValue(node.Node().NodeType() == plat::TXmlNodeType::Element);
      });
  add("HAS_TEXT",
      "Переданный элемент является текстом? Над текстом допустима операция GET_TEXT. Функция "
      "возвращает BOOL.",
      "ELEM", {{"ELEM", kPhysXmlNode}}, kPhysLogic,
      [](TValueXMLNode& node, TContext*, TParams*) -> TValue* {
        const TXmlNode& n = node.Node();
        // True in two cases: an element the library treats as a text element, or a text node
        // itself.
        return NewLogicValue(n.IsTextElement() || n.NodeType() == plat::TXmlNodeType::Text);
      });
  add("GET_TEXT",
      "Получить текст текущего элемента. Возможность получения текста можно проверить функцией "
      "HAS_TEXT. Возвращает строку.",
      "ELEM", {{"ELEM", kPhysXmlNode}}, kPhysString,
      [](TValueXMLNode& node, TContext*, TParams*) -> TValue* {
        return NewStringValue(node.Node().Text());
      });
}

// These do not go through TXmlNodeFunc, which answers nil for a nil argument, whereas EXEC and
// MATCH raise an error when REGEXP is nil.
void TFuncUnitRegExp::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_RXNew>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_RXExec>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_RXMatch>());
}

}  // namespace kr
