/*
 * Checks the run-time class descriptions and the sorted list that registers them. Small class
 * hierarchies declared here supply the descriptions, each obtained through a static ClassInfo. The
 * first tests cover names, parents, inheritance and creating an object from its description; the
 * rest register descriptions in a TClassList and look them up by position or by name. The list is
 * kept ordered by name, refuses a second class of the same name and, if given a base class,
 * refuses classes outside that branch. Error texts are compared in full, so changing a message
 * means changing it here too.
 */
#include "foundation/containers/class_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/list.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Two hierarchies: plug-ins (with Russian-named descendants) and form fields.
class TPlugin : public TObject {
 public:
  // A root class has no ClassParent, even though it derives from TObject in C++.
  KR_ROOT_CLASS(TPlugin)
  virtual int Number() const { return 0; }
};
class TReportPlugin : public TPlugin {
 public:
  KR_CLASS(TReportPlugin, TPlugin)
  int Number() const override { return 1; }
};
// The name tests the collation: by byte values "TP" would come before "Ta", but the list must put
// TabPlugin before TPlugin.
class TabPlugin : public TPlugin {
 public:
  KR_CLASS(TabPlugin, TPlugin)
};
class ТОтчет : public TReportPlugin {
 public:
  KR_CLASS(ТОтчет, TReportPlugin)
  int Number() const override { return 2; }
};
// This name and the next one differ only in the case of the first letter after the prefix or in
// the prefix itself, so lookups that ignored case would confuse them.
class тСчет : public TPlugin {
 public:
  KR_CLASS(тСчет, TPlugin)
};
class ТСчет : public TPlugin {
 public:
  KR_CLASS(ТСчет, TPlugin)
};
// The pure virtual Run makes this class abstract, so its description exists but can't create an
// object.
class TAbstractPlugin : public TPlugin {
 public:
  KR_CLASS(TAbstractPlugin, TPlugin)
  virtual void Run() = 0;
};
// A second root: its description has no link to TPlugin, although both are TObject descendants in
// C++.
class TFormField : public TObject {
 public:
  KR_ROOT_CLASS(TFormField)
};

// Collects the names in list order; positions run from 0 to Count() - 1.
std::vector<std::string> Names(const TClassList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.ClassAt(i)->ClassName());
  return names;
}

TEST(ClassInfoTest, NamesParentsAndInheritance) {
  EXPECT_TEXT_EQ("ТОтчет", ТОтчет::ClassInfo().ClassName());
  EXPECT_EQ(&TReportPlugin::ClassInfo(), ТОтчет::ClassInfo().ClassParent());
  EXPECT_EQ(nullptr, TPlugin::ClassInfo().ClassParent());

  // A class counts as inheriting from itself. The relation follows parents upwards only, so
  // siblings, a descendant given as ancestor, another root and nil all give false.
  struct Case {
    TClass cls, ancestor;
    bool inherits;
  } cases[] = {
      {&ТОтчет::ClassInfo(), &ТОтчет::ClassInfo(), true},
      {&ТОтчет::ClassInfo(), &TReportPlugin::ClassInfo(), true},
      {&ТОтчет::ClassInfo(), &TPlugin::ClassInfo(), true},
      {&TPlugin::ClassInfo(), &ТОтчет::ClassInfo(), false},
      {&TabPlugin::ClassInfo(), &TReportPlugin::ClassInfo(), false},
      {&TFormField::ClassInfo(), &TPlugin::ClassInfo(), false},
      {&TPlugin::ClassInfo(), nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.inherits, c.cls->InheritsFrom(c.ancestor))
        << test::Utf8(c.cls->ClassName()) << " / "
        << (c.ancestor ? test::Utf8(c.ancestor->ClassName()) : "nil");
  }
}

// The static type asked for is TPlugin, but the object must be of the class described: Number
// gives 2 from the most derived override, not 0 or 1.
TEST(ClassInfoTest, VirtualConstructorMakesTheActualClass) {
  TClass cls = &ТОтчет::ClassInfo();
  std::unique_ptr<TPlugin> plugin = cls->CreateAs<TPlugin>();
  EXPECT_EQ(2, plugin->Number());
  // Comparing addresses works because the object refers to the same description as the static
  // ClassInfo.
  EXPECT_EQ(cls, &plugin->ClassType());

  EXPECT_FALSE(TAbstractPlugin::ClassInfo().CanCreate());
  EXPECT_THROW_MSG(TAbstractPlugin::ClassInfo().Create(), EKRException,
                   "Невозможно создать объект класса \"TAbstractPlugin\"");
  // The class itself can be created here; what fails is the cast to a type it doesn't descend
  // from.
  EXPECT_THROW_MSG(TFormField::ClassInfo().CreateAs<TPlugin>(), Exception,
                   "Invalid class typecast");
}

TEST(ClassListTest, KeepsNamesInCollationOrder) {
  TClassList list;
  EXPECT_EQ(0, list.Count());
  list.RegisterClasses({&ТСчет::ClassInfo(), &TReportPlugin::ClassInfo(), &ТОтчет::ClassInfo(),
                        &тСчет::ClassInfo(), &TabPlugin::ClassInfo(), &TPlugin::ClassInfo()});
  // Russian collation: Cyrillic before Latin; letters before case (Tab < TP, тСчет < ТСчет).
  const std::vector<std::string> expected = {"ТОтчет", "тСчет", "ТСчет",
                                             "TabPlugin", "TPlugin", "TReportPlugin"};
  const std::vector<std::string> actual = Names(list);
  // Must stop the test on a mismatch, since the loop below indexes both vectors by the expected
  // size.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TEXT_EQ(expected[i], actual[i]) << i;
  // Six classes take positions 0 to 5, so 6 is the first position past the end.
  EXPECT_THROW(list.ClassAt(6), plat::EListError);
  EXPECT_THROW(list.ClassAt(-1), plat::EListError);
}

// The letters beside the calls give the sorted order: B, A, C go in and A, B, C must come out.
TEST(ClassListTest, RegistrationOrderDoesNotMatter) {
  TClassList list;
  list.RegisterClass(&TPlugin::ClassInfo());        // "B"
  list.RegisterClass(&TabPlugin::ClassInfo());      // "A"
  list.RegisterClass(&TReportPlugin::ClassInfo());  // "C"
  EXPECT_EQ(&TabPlugin::ClassInfo(), list.ClassAt(0));
  EXPECT_EQ(&TPlugin::ClassInfo(), list.ClassAt(1));
  EXPECT_EQ(&TReportPlugin::ClassInfo(), list.ClassAt(2));
}

TEST(ClassListTest, FindsExactNamesOnly) {
  TClassList list;
  list.RegisterClasses({&ТСчет::ClassInfo(), &тСчет::ClassInfo(), &TReportPlugin::ClassInfo()});
  EXPECT_EQ(&ТСчет::ClassInfo(), list.FindClass("ТСчет"));
  EXPECT_EQ(&тСчет::ClassInfo(), list.FindClass("тСчет"));
  EXPECT_EQ(&TReportPlugin::ClassInfo(), list.FindClass("TReportPlugin"));
  // Each name is a near miss: another letter case, the empty string, or a mere prefix of a
  // registered name.
  for (const char* name : {"treportplugin", "TREPORTPLUGIN", "ТСЧЕТ", "тсчет", "", "TReport"}) {
    EXPECT_THROW_MSG(list.FindClass(name), EKRException,
                     "Класс \"" + std::string(name) + "\" не зарегистрирован");
  }
  // Contains asks for exactly the class, not a namesake of other letter case.
  EXPECT_TRUE(list.Contains(&тСчет::ClassInfo()));
  // The class that stays has a name differing only in case, so removal must not take the wrong
  // neighbour.
  list.UnregisterClass(&тСчет::ClassInfo());
  EXPECT_FALSE(list.Contains(&тСчет::ClassInfo()));
  EXPECT_TRUE(list.Contains(&ТСчет::ClassInfo()));
}

TEST(ClassListTest, EmptyListFindsNothing) {
  // Naming a base class only sets the limit; it does not register that class.
  TClassList list(&TPlugin::ClassInfo());
  EXPECT_EQ(0, list.Count());
  EXPECT_THROW_MSG(list.FindClass("TPlugin"), EKRException,
                   "Класс \"TPlugin\" не зарегистрирован");
}

// The base class itself is allowed along with its descendants. Refused are its own parent, a class
// of another root and a sibling.
TEST(ClassListTest, BaseClassLimitsTheList) {
  TClassList list(&TReportPlugin::ClassInfo());
  list.RegisterClasses({&TReportPlugin::ClassInfo(), &ТОтчет::ClassInfo()});
  EXPECT_EQ(2, list.Count());
  struct Case {
    TClass cls;
    const char* message;
  } refused[] = {
      {&TPlugin::ClassInfo(),
       "Попытка зарегистрировать класс \"TPlugin\" в списке, котором разрешены наследники "
       "\"TReportPlugin\""},
      {&TFormField::ClassInfo(),
       "Попытка зарегистрировать класс \"TFormField\" в списке, котором разрешены наследники "
       "\"TReportPlugin\""},
      {&TabPlugin::ClassInfo(),
       "Попытка зарегистрировать класс \"TabPlugin\" в списке, котором разрешены наследники "
       "\"TReportPlugin\""},
  };
  for (const Case& c : refused) EXPECT_THROW_MSG(list.RegisterClass(c.cls), EKRException, c.message);
  // The three refusals above left the list as it was.
  EXPECT_EQ(2, list.Count());
}

// Classes of an array are registered one by one, with no rollback. The first goes in, the second
// is a duplicate and raises, and the third is never reached: one class before the call plus one
// from it makes 2.
TEST(ClassListTest, DuplicateStopsTheArrayButKeepsEarlierClasses) {
  TClassList list;
  list.RegisterClass(&TPlugin::ClassInfo());
  EXPECT_THROW_MSG(list.RegisterClasses({&ТОтчет::ClassInfo(), &TPlugin::ClassInfo(),
                                         &TabPlugin::ClassInfo()}),
                   EKRException, "Класс \"TPlugin\" уже зарегистрирован");
  EXPECT_EQ(2, list.Count());
  EXPECT_EQ(&ТОтчет::ClassInfo(), list.FindClass("ТОтчет"));
  EXPECT_THROW(list.FindClass("TabPlugin"), EKRException);

  // A different class that carries a registered name is refused as well.
  TClassInfo impostor("ТОтчет", &TPlugin::ClassInfo(), nullptr);
  EXPECT_THROW_MSG(list.RegisterClass(&impostor), EKRException,
                   "Класс \"ТОтчет\" уже зарегистрирован");
  // Nil is refused with its own message, before any name could be compared.
  EXPECT_THROW_MSG(list.RegisterClass(nullptr), EKRException, "Класс не задан");
}

TEST(ClassListTest, StoredClassListIsOneProcessWideListWithoutBase) {
  // Taken by reference and only read: whatever a test registered here would stay for the other
  // tests in the process.
  TClassList& stored = StoredClassList();
  EXPECT_EQ(&stored, &StoredClassList());
  EXPECT_EQ(nullptr, stored.BaseClass());
}

}  // namespace
}  // namespace kr
