/*
 * Turns attribute addresses into parseable text, captions and atom paths, reads text and atom
 * paths back, and moves an address onto another class. StepTotal and StepOf present the path steps
 * and the final attribute as one 1-based sequence, and the cursor functions walk it, taking the
 * type of a step from the attribute found at the step before. Writing goes through JoinSteps and
 * StepText. Reading first splits the whole text with a hand-written matcher, then looks the names
 * up class by class. AttrStepsBegin has to run before AttrStepsNext, since it sets the address,
 * the root type and the first step.
 */
#include "runtime/omui/attr_path.h"

#include <algorithm>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/text/string_tools.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/collation.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "runtime/omui/portable_addr.h"

namespace kr {

namespace {

// The final attribute counts as one more step, and the dynamic type decides: two path steps give 3
// for an attribute address but 2 for a plain type address.
int StepTotal(const TOMTypeAddr& address) {
  return address.PathCount() + (dynamic_cast<const TOMAttrAddr*>(&address) ? 1 : 0);
}

// n must lie in 1..StepTotal(address). That bound is what makes the static_cast valid: an n past
// PathCount() is in range for an attribute address alone.
TOMPathStep StepOf(const TOMTypeAddr& address, int n) {
  if (n <= address.PathCount()) return address.PathItem(n);
  const auto& attr = static_cast<const TOMAttrAddr&>(address);
  return {attr.IDA, attr.Elem};
}

// Address, Index and Type must be set before the call. IDA and Elem are filled even when Type is
// null, so a step the metadata cannot resolve can still be printed by its id.
void LoadStep(TAttrStepCursor& cursor) {
  const TOMPathStep step = StepOf(*cursor.Address, cursor.Index);
  cursor.IDA = step.IDA;
  cursor.Elem = step.Elem;
  cursor.Attr = cursor.Type ? cursor.Type->AttrByIDA(step.IDA) : nullptr;
}

// The static empty string outlives the call, which lets the function return a reference when there
// is no name.
const std::string& TypeName(const TOMType* type) {
  static const std::string empty;
  return type && type->Type ? type->Type->Name : empty;
}

const std::string& AttrName(const TOMAttr& attr) {
  static const std::string empty;
  return attr.Attr ? attr.Attr->Name : empty;
}

// The element names that apply to the attribute: its own for an array, the outgoing end's for
// an embedding relation; nil when none apply.
const plat::TStringList* ElementNamesOf(TOMAttr& attr) {
  if (!attr.Attr) return nullptr;
  if (attr.Attr->IsArray()) return &attr.Attr->ElementNames;
  if (attr.IsRelation() && attr.RelationKind() == rkEmbedding) {
    // The names returned belong to the metadata of the other end; the caller borrows the pointer
    // and must not delete it.
    TOMAttr* out = attr.RelationOutEnd();
    if (out && out->Attr) return &out->Attr->ElementNames;
  }
  return nullptr;
}

// Entry n (1-based) of the names, else n in angle brackets.
std::string ElementName(const plat::TStringList& names, std::int32_t n) {
  // Element numbers start at 1 and the list at 0, so n = 2 reads Strings(1). With three names, n =
  // 7 gives "<7>".
  if (n >= 1 && n <= names.Count()) return names.Strings(n - 1);
  return plat::Format("<%d>", {n});
}

// One step as parseable text (escaped) or as caption.
std::string StepText(const TAttrStepCursor& cursor, bool parseable) {
  // Names are escaped one by one before the separators are added, so the brackets, colons and dots
  // that StepText itself writes stay readable as syntax.
  auto name = [&](const std::string& text) { return parseable ? EscapeAttrPathName(text) : text; };
  std::string text;
  if (!cursor.Attr) {
    // A step the metadata no longer has: its id, which no lookup will take for a name.
    text = plat::Format("%d", {cursor.IDA});
  } else if (cursor.Attr->IsRelation()) {
    const std::string& className = TypeName(cursor.Attr->ValueType);
    const std::string& attrName = AttrName(*cursor.Attr);
    // The brackets are written even when the attribute has no name. The resulting "C()" makes
    // ParseAttrPath look for the relation by its class name.
    if (parseable) {
      text = name(className) + "(" + name(attrName) + ")";
    } else {
      text = attrName.empty() ? className : plat::Format("%s (%s)", {className, attrName});
    }
  } else {
    text = name(AttrName(*cursor.Attr));
  }
  if (cursor.Elem != 0) {
    const plat::TStringList* names = cursor.Attr ? ElementNamesOf(*cursor.Attr) : nullptr;
    if (!names) {
      text += plat::Format(":%d", {cursor.Elem});
    } else if (parseable) {
      // The number follows the name because ParseAttrPath takes the element from the number and
      // ignores the name beside it. An element beyond the list still reads back: 7 becomes
      // ":\3c7\3e<7>", whose unescaped brackets hold 7.
      text += plat::Format(":%s<%d>", {name(ElementName(*names, cursor.Elem)), cursor.Elem});
    } else {
      text += ":" + ElementName(*names, cursor.Elem);
    }
  }
  return text;
}

std::string JoinSteps(const TOMTypeAddr* address, bool parseable) {
  if (!TOMAddr::IsValid(address)) return address && address->IsText ? address->Text : std::string();
  std::string text;
  TAttrStepCursor cursor;
  for (bool more = AttrStepsBegin(cursor, *address); more; more = AttrStepsNext(cursor)) {
    if (cursor.Index > 1) text += '.';
    text += StepText(cursor, parseable);
  }
  return text;
}

// One match of the step pattern: head, an optional bracket part, an optional element part.
struct TStepMatch {
  // The views point into the text being parsed, so a match must not outlive that text.
  std::string_view Head;       // group 1
  bool HasBrackets = false;    // group 2
  std::string_view Inside;     // group 3
  std::string_view AfterColon; // group 5
  std::string_view Number;     // group 7
};

bool IsHeadChar(char c) { return c != ':' && c != '.' && c != '('; }

// The pattern "([^:.\(]+)(\(([^\)]*)\))?(:([^.<]*)(<([^>]+)>)?)?\.?" tried at pos (the element
// part needs a name or a number); the end of the match, or npos when it does not match there.
// The number in angle brackets ends at the first ">", so that a text with two named elements
// reads back.
std::size_t MatchStepAt(std::string_view text, std::size_t pos, TStepMatch& match) {
  // Traced on "Заказ(Заказы):Второй<2>.Сумма" from 0: Head is "Заказ", Inside "Заказы", AfterColon
  // "Второй", Number "2", and the result is the position of "Сумма". The next call matches that as
  // a bare head and returns the text size.
  std::size_t i = pos;
  while (i < text.size() && IsHeadChar(text[i])) ++i;
  if (i == pos) return std::string_view::npos;
  match = TStepMatch{};
  match.Head = text.substr(pos, i - pos);
  if (i < text.size() && text[i] == '(') {
    // Without a closing bracket nothing is consumed here and the match ends before "(". MatchSteps
    // then skips that character, so "A(B" yields two steps, A and B.
    const std::size_t close = text.find(')', i + 1);
    if (close != std::string_view::npos) {
      match.HasBrackets = true;
      match.Inside = text.substr(i + 1, close - i - 1);
      i = close + 1;
    }
  }
  if (i < text.size() && text[i] == ':') {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != '.' && text[j] != '<') ++j;
    std::string_view number;
    // end moves past ">" only when the angle brackets hold something. For ":x<>" the number stays
    // empty and the match stops at "<".
    std::size_t end = j;
    if (j < text.size() && text[j] == '<') {
      const std::size_t close = text.find('>', j + 1);
      if (close != std::string_view::npos && close > j + 1) {
        number = text.substr(j + 1, close - j - 1);
        end = close + 1;
      }
    }
    // An element whose name is empty is written ":<n>": the number alone is enough.
    if (j > i + 1 || !number.empty()) {
      match.AfterColon = text.substr(i + 1, j - i - 1);
      match.Number = number;
      i = number.empty() ? j : end;
    }
  }
  // Taking the dot here lets the next match start directly at the following name.
  if (i < text.size() && text[i] == '.') ++i;
  return i;
}

// Every match, each searched from where the previous ended.
std::vector<TStepMatch> MatchSteps(std::string_view text) {
  std::vector<TStepMatch> matches;
  std::size_t pos = 0;
  // The loop always ends: a match consumes at least one head character, and a failure moves on by
  // one. Leading separators are therefore skipped, and "..A" gives the single step A. Text without
  // a head character gives an empty vector, which ParseAttrPath reports as an error.
  while (pos < text.size()) {
    TStepMatch match;
    const std::size_t end = MatchStepAt(text, pos, match);
    if (end == std::string_view::npos) {
      ++pos;
      continue;
    }
    matches.push_back(match);
    pos = end;
  }
  return matches;
}

TType* DeclType(std::int32_t idt) {
  TDeclaration* declaration = OMGlobal().Declaration();
  return declaration ? declaration->TypeByIDT(idt) : nullptr;
}

// The first class among the type and its ancestors, depth first in ancestor order, that the
// other type is or inherits from. Each class is tried once: one reached again has failed already.
const TType* FirstSharedAncestor(const TType* type, const TType* other,
                                 std::vector<const TType*>& seen, int depth = 0) {
  // seen is shared by the whole recursion, so a class reachable by two inheritance routes is tried
  // once. The depth limit bounds the recursion separately.
  if (!type || depth > 1000 || std::find(seen.begin(), seen.end(), type) != seen.end())
    return nullptr;
  seen.push_back(type);
  // The type itself is tested before its ancestors. If D and E both inherit from B but not from
  // each other, a search from D against E rejects D and returns B.
  if (other->ISA(type)) return type;
  for (int i = 1; i <= type->Ancestors->Count(); ++i) {
    if (const TType* found =
            FirstSharedAncestor(type->Ancestors->TypeAt(i), other, seen, depth + 1))
      return found;
  }
  return nullptr;
}

}  // namespace

bool AttrStepsBegin(TAttrStepCursor& cursor, const TOMTypeAddr& address) {
  // The reset makes a used cursor ready for a new walk. The cursor keeps a pointer to the address,
  // so the address must outlive the walk.
  cursor = TAttrStepCursor{};
  cursor.Address = &address;
  if (StepTotal(address) == 0) return false;
  cursor.Index = 1;
  // This is the one type looked up by id; if it is null, no later step gets a type or attribute
  // either.
  cursor.Type = OMGlobal().TypeByIDT(address.IDT);
  LoadStep(cursor);
  return true;
}

bool AttrStepsNext(TAttrStepCursor& cursor) {
  if (!cursor.Address || cursor.Index >= StepTotal(*cursor.Address)) return false;
  // The next type must be read before LoadStep, which overwrites Attr with the attribute of the
  // new step.
  cursor.Type = cursor.Attr ? cursor.Attr->ValueType : nullptr;
  ++cursor.Index;
  LoadStep(cursor);
  return true;
}

// The name is cut into leading blanks, middle and trailing blanks: the outer parts are escaped
// completely, the middle only where it holds syntax. " a.b" becomes "\20a\2eb". A name of blanks
// alone falls wholly into the first part. The casts to unsigned char keep bytes above 127, as in
// Cyrillic text, from comparing as negative and so passing for control characters.
std::string EscapeAttrPathName(std::string_view name) {
  static const TCharSet kEscaped = [] {
    TCharSet set;
    for (char c : std::string_view("().:<>")) set.set(static_cast<unsigned char>(c));
    return set;
  }();
  // The reader trims blanks and control characters around a step, so those at either end of a
  // name are escaped too: " Сумма" must not read back as another attribute "Сумма".
  std::size_t begin = 0, end = name.size();
  while (begin < end && static_cast<unsigned char>(name[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(name[end - 1]) <= ' ') --end;
  static const TCharSet kAll = [] {
    TCharSet set;
    set.set();
    return set;
  }();
  return EscapeCharsHex(name.substr(0, begin), kAll, '\\') +
         EscapeCharsHex(name.substr(begin, end - begin), kEscaped, '\\') +
         EscapeCharsHex(name.substr(end), kAll, '\\');
}

std::string UnescapeAttrPathName(std::string_view text) { return UnescapeCharsHex(text, '\\'); }

std::string AttrPathText(const TOMTypeAddr* address) { return JoinSteps(address, true); }

std::string AttrPathCaption(const TOMTypeAddr* address) { return JoinSteps(address, false); }

// Both names are unescaped before the empty test and the comparisons. A non-empty attribute name
// decides alone and className is then ignored. Attribute names compare without case, class names
// exactly.
TOMAttr* FindAttrByStepNames(TOMType& type, std::string_view attrName, std::string_view className) {
  const std::string name = UnescapeAttrPathName(attrName);
  const std::string cls = UnescapeAttrPathName(className);
  for (TOMAttr* attr = nullptr; type.NextAttr(attr);) {
    if (!name.empty()) {
      if (plat::AnsiSameText(AttrName(*attr), name)) return attr;
    } else if (attr->IsRelation() && attr->ValueType && TypeName(attr->ValueType) == cls) {
      return attr;
    }
  }
  return nullptr;
}

std::unique_ptr<TOMAttrAddr> ParseAttrPath(std::string_view text, const TOMTypeAddr& classAddr) {
  // The matches are views into text, which has to stay alive until the loop below is done.
  const std::vector<TStepMatch> matches = MatchSteps(text);
  if (matches.empty()) RaiseError("Ошибка в адресе атрибута");
  auto address = std::make_unique<TOMAttrAddr>();
  address->IDT = classAddr.IDT;
  // The path of the class address stays in front of the parsed steps: one step there plus a text
  // of three steps gives three path steps and the final attribute.
  for (const TOMPathStep& step : classAddr.Path()) address->AddStep(step.IDA, step.Elem);
  // An address in text form has no type to start from, so its first step ends in the "not found"
  // error below.
  TOMType* type = classAddr.IsText ? nullptr : OMGlobal().TypeByAddr(classAddr);
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const TStepMatch& match = matches[i];
    const bool last = i + 1 == matches.size();
    const std::string_view head = TrimBlanks(match.Head);
    TOMAttr* attr = nullptr;
    if (type) {
      // With brackets, or with another step to come, the head is first taken as a class name.
      // "A.B" therefore prefers a relation to class A over an attribute named A, while a closing
      // bare "B" can be only an attribute name.
      if (!last || match.HasBrackets) {
        attr = FindAttrByStepNames(*type, TrimBlanks(match.Inside), head);
        // A step other than a relation is written by its name alone, also before another
        // step: read it back the same way.
        if (!attr && !match.HasBrackets) attr = FindAttrByStepNames(*type, head, {});
      } else {
        attr = FindAttrByStepNames(*type, head, {});
      }
    }
    if (!attr) {
      RaiseErrorFmt("Атрибут \"%s\" не найден в классе \"%s\"",
                    {std::string(head), TypeName(type)});
    }
    std::int32_t elem = 0;
    const std::string_view number = TrimBlanks(match.Number);
    const std::string_view afterColon = TrimBlanks(match.AfterColon);
    // The number in angle brackets wins over the text after the colon: ":Второй<2>" gives 2, ":5"
    // gives 5, and no element part leaves 0.
    if (!number.empty()) {
      elem = plat::StrToInt(number);
    } else if (!afterColon.empty()) {
      elem = plat::StrToInt(afterColon);
    }
    // An attribute address holds its final attribute outside the path, so the last step goes into
    // IDA and Elem instead of AddStep.
    if (last) {
      address->IDA = attr->ID;
      address->Elem = elem;
    } else {
      address->AddStep(attr->ID, elem);
    }
    // The next step belongs to the class the attribute leads to (for a relation, its related
    // class), as the writer walks it.
    type = attr->ValueType;
  }
  return address;
}

std::string AttrElementCaption(const TOMType& type, const TOMAttr& attr, std::int32_t elem) {
  const TOMAttrAddr address(type.ID, attr.ID, elem);
  return AttrPathCaption(&address);
}

std::string AttrElementDisplayName(TOMAttr& attr, std::int32_t elem) {
  std::string text = attr.GetDisplayText();
  if (elem == 0) return text;
  TOMAttr* source = &attr;
  // For an incoming relation that is not an embedding, the element names come from the opposite
  // end when there is one. This differs from ElementNamesOf, which StepText uses for captions.
  if (attr.IsRelationIn() && attr.RelationKind() != rkEmbedding) {
    if (TOMAttr* opposite = attr.OppositeAttr()) source = opposite;
  }
  std::string name;
  if (source->Attr && elem >= 1 && elem <= source->Attr->ElementNames.Count())
    name = source->Attr->ElementNames.Strings(elem - 1);
  // An element without a name, or with an empty one, shows its plain number: element 3 of two
  // names ends in ":3", not ":<3>".
  return text + ":" + (name.empty() ? plat::Format("%d", {elem}) : name);
}

std::string AtomPathText(const TAtomPath& path) {
  std::string text;
  for (std::uint32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathStep step = path.GetStep(i);
    if (i > 1) text += '.';
    text += plat::Format("%d", {static_cast<std::int32_t>(step.IDA)});
    if (step.IDE != 0) text += plat::Format(":%d", {static_cast<std::int32_t>(step.IDE)});
  }
  return text;
}

std::string AttrAddrAtomPathText(const TOMAttrAddr& address) {
  // The temporary atom path lives until the end of this full expression, long enough for the text
  // to be built from it.
  return AtomPathText(*PathAddrToAtomPath(address));
}

std::unique_ptr<TAtomPath> PathAddrToAtomPath(const TOMTypeAddr& address) {
  std::vector<std::uint16_t> idas;
  std::vector<std::uint32_t> ides;
  for (int n = 1; n <= StepTotal(address); ++n) {
    const TOMPathStep step = StepOf(address, n);
    // Attribute ids must fit 16 bits here, because that is the id width the atom path is built
    // from. The two arrays run in parallel, one entry per step.
    idas.push_back(static_cast<std::uint16_t>(step.IDA));
    ides.push_back(static_cast<std::uint32_t>(step.Elem));
  }
  return TAtomPath::CreateFromArrays(idas, ides);
}

std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(std::int32_t idt, const TAtomPath& path) {
  const std::uint32_t count = path.GetCount();
  // The empty path has to be handled before count - 1 is formed, as the unsigned subtraction would
  // wrap. The limit applies to count - 1 because the last step becomes the attribute: four atom
  // steps make three path steps.
  if (count == 0) return nullptr;
  if (count - 1 > static_cast<std::uint32_t>(TOMPathAddr::kMaxPathSteps))
    RaiseError("Путь адреса не может быть длиннее 255 шагов");
  auto address = std::make_unique<TOMAttrAddr>();
  address->IDT = idt;
  for (std::uint32_t i = 1; i < count; ++i) {
    const TPathStep step = path.GetStep(i);
    address->AddStep(step.IDA, static_cast<std::int32_t>(step.IDE));
  }
  const TPathStep last = path.GetStep(count);
  address->IDA = last.IDA;
  address->Elem = static_cast<std::int32_t>(last.IDE);
  return address;
}

// The address is changed while the cursor walks it. This works because types are resolved from the
// ids, and only element numbers are written. Steps whose attribute the metadata does not know keep
// their element.
void ClearScalarElementIndexes(TOMAttrAddr& address) {
  TAttrStepCursor cursor;
  for (bool more = AttrStepsBegin(cursor, address); more; more = AttrStepsNext(cursor)) {
    if (!cursor.Attr || !cursor.Attr->Attr || cursor.Attr->Attr->IsArray()) continue;
    if (cursor.Index <= address.PathCount()) {
      address.PathItem(cursor.Index).Elem = 0;
    } else {
      address.Elem = 0;
    }
  }
}

// Walks the old and the new class side by side. While they differ, the id must lie within the
// attributes of a shared ancestor. If that ancestor has four attributes, id 3 can pass but id 5
// fails, even when both classes have an attribute 5 of their own.
bool AttrPathExistsIn(const TOMAttrAddr& address, std::int32_t idt) {
  const TType* oldType = DeclType(address.IDT);
  const TType* newType = DeclType(idt);
  const int total = StepTotal(address);
  for (int n = 1; n <= total; ++n) {
    // This also catches a previous step whose attribute was missing or had no value type, so such
    // a step cannot be followed by another.
    if (!oldType || !newType) return false;
    const std::int32_t ida = StepOf(address, n).IDA;
    if (oldType != newType) {
      std::vector<const TType*> seen;
      const TType* shared = FirstSharedAncestor(oldType, newType, seen);
      if (!shared || ida < 1 || ida > shared->AttrCount() || shared->Attrs->IsHole(ida))
        return false;
    }
    const TAttr* oldAttr = oldType->AttrByIDAOrNil(ida);
    const TAttr* newAttr = newType->AttrByIDAOrNil(ida);
    oldType = oldAttr ? oldAttr->ValueType() : nullptr;
    newType = newAttr ? newAttr->ValueType() : nullptr;
  }
  return true;
}

std::unique_ptr<TOMAttrAddr> RebaseAttrAddr(const TOMAttrAddr* address,
                                            const TOMTypeAddr* classAddr) {
  // Null also covers the case where nothing needs to change, so a caller cannot read it as a
  // failure alone. The input address is never modified; a result is a new object owned by the
  // caller.
  if (!TOMAddr::IsValid(address) || !TOMAddr::IsValid(classAddr)) return nullptr;
  if (address->IDT == classAddr->IDT) return nullptr;
  if (AttrPathExistsIn(*address, classAddr->IDT)) {
    std::unique_ptr<TOMAttrAddr> copy = CloneOMAddr(address);
    // Changing the root class is enough, since the check above relies on the step ids meaning the
    // same slots in both classes.
    copy->IDT = classAddr->IDT;
    return copy;
  }
  std::unique_ptr<TOMAddr> portable = TAddrConverter().ToText(*address);
  // The type is tested before release(), so a result of another kind is still freed by its
  // unique_ptr. After the test, ownership passes to the narrower pointer.
  if (!dynamic_cast<TOMAttrAddr*>(portable.get())) return nullptr;
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(portable.release()));
}

// Steps are entered from the outermost inwards, as each call goes on from where the one before
// stopped. Elements and dataIndex count from 0 and are stored from 1. Path step (3, element 0),
// then attribute 5 with element 2 and dataIndex 0, enters (3, 2, 1, 1) and then (5, 1, 3, 1).
void EnterAttrValuePath(TObjMaker& maker, const TOMAttrAddr& address, std::int32_t dataIndex) {
  for (const TOMPathStep& step : address.Path()) {
    maker.EnterPath({static_cast<std::uint32_t>(step.IDA), 2u,
                     static_cast<std::uint32_t>(step.Elem + 1), 1u},
                    false);
  }
  maker.EnterPath({static_cast<std::uint32_t>(address.IDA), 1u,
                   static_cast<std::uint32_t>(address.Elem + 1),
                   static_cast<std::uint32_t>(dataIndex + 1)},
                  false);
}

}  // namespace kr
