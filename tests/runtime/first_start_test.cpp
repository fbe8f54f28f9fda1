// The first start as a person makes it. The real programs run in data folders made exactly as
// start.sh makes them, on an X display of the test's own; the test finds the login dialog on the
// screen, logs in with key presses only, as a person on a first start would (the name, Tab, the
// password, Enter), and sees the desktop choice. Locally, against the real server program, and
// through start.sh itself in a fresh clone of the repository pointed at this build. These tests
// guard the first start for every later change: a failure names what the screen showed, keeps a
// screenshot in the test program's working folder and quotes the programs' output and logs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/example/example_app.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/modifications.h"
#include "data/transaction_model_support.h"
#include "data/transactions/data_starter.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "run_folder_data.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "test_display.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TDialogKind;
using test::TScreenDialog;

using test::OnPath;
using test::ReadText;

constexpr auto kListenLimit = std::chrono::seconds(120);

bool Listening(std::uint16_t port) {
  const plat::TSocket probe = plat::SocketCreate();
  const bool up = plat::SocketConnect(probe, plat::LoopbackAddress(), port);
  plat::SocketClose(probe);
  return up;
}

// A port nobody listens on at the moment.
std::uint16_t FreePort() {
  const plat::TSocket probe = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  const std::uint16_t port = plat::SocketLocalPort(probe);
  plat::SocketClose(probe);
  return port;
}

bool Shows(const std::vector<TScreenDialog>& dialogs, TDialogKind kind) {
  for (const TScreenDialog& d : dialogs) {
    if (d.Kind == kind) return true;
  }
  return false;
}

class FirstStartTest : public test::WindowProgramTest {
 protected:
  // The configuration's port changed, so that the test's server meets no other on the machine.
  void SetPort(const fs::path& config, std::uint16_t port) {
    std::string text = ReadText(config);
    const std::string key = "NetworkPort=";
    const std::size_t at = text.find("\n" + key);
    ASSERT_NE(std::string::npos, at) << config << " names no NetworkPort:\n" << text;
    const std::size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + std::to_string(port));
    std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
  }

  // Waits until the server program of `server` listens on the port.
  ::testing::AssertionResult WaitUntilListening(std::uint16_t port, TRunning& server,
                                                std::chrono::seconds limit) {
    const bool up = test::WaitUntil(
        [&] { return Listening(port) || server.Process.WaitFor(0) == plat::wrSignaled; }, limit);
    if (server.Process.WaitFor(0) == plat::wrSignaled) {
      return ::testing::AssertionFailure() << server.Name << " ended with exit code "
                                           << server.Process.ExitCode() << Diagnosis();
    }
    if (!up) {
      return ::testing::AssertionFailure() << server.Name << " does not listen on port " << port
                                           << " after " << limit.count() << " s" << Diagnosis();
    }
    return ::testing::AssertionSuccess();
  }

  // The keys a person presses on a first start: the name, Tab to the password, the password,
  // Enter for "Ок". Each text is seen in its row of the dialog (the name in the row above the
  // password, the password's dots in the last) before the next key; after Enter the login
  // dialog has gone and the desktop choice is shown.
  ::testing::AssertionResult LogInWithKeys(TRunning& client,
                                           const std::string& adminPassword = "250963") {
    std::vector<int> before;
    for (const TScreenDialog& d : Seen_) {
      if (d.Kind == TDialogKind::Login) before = d.EditInk;
    }
    if (before.size() < 2) return ::testing::AssertionFailure() << "no login dialog seen";
    if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window shown";
    // Ink added to a row: the text typed there.
    auto typedInto = [&](std::size_t row) {
      return [row, before](const std::vector<TScreenDialog>& dialogs) {
        for (const TScreenDialog& d : dialogs) {
          if (d.Kind == TDialogKind::Login && d.EditInk.size() == before.size() &&
              d.EditInk[row] >= before[row] + test::kTypedInk) {
            return true;
          }
        }
        return false;
      };
    };
    const std::size_t name = before.size() - 2;
    const std::size_t password = before.size() - 1;
    Display_.Type("admin");
    auto typed = WaitForScreen("\"admin\" typed with keys in the name row of the login dialog (the "
                               "first focus belongs on the empty name)",
                               typedInto(name), client, kLoginDialogLimit);
    if (!typed) return typed;
    Display_.Press("Tab");
    Display_.Type(adminPassword);
    typed = WaitForScreen("the password typed after Tab in the password row of the login dialog",
                          typedInto(password), client, kLoginDialogLimit);
    if (!typed) return typed;
    Display_.Press("Return");
    return WaitForScreen(
        "desktop choice after Enter in the password (it presses \"Ок\")",
        [](const std::vector<TScreenDialog>& d) {
          return Shows(d, TDialogKind::DesktopChoice) && !Shows(d, TDialogKind::Login);
        },
        client, kDesktopChoiceLimit);
  }

};

TEST_F(FirstStartTest, LocalLoginWithKeysReachesTheDesktopChoice) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& client = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(WaitForLoginDialog(client));
  ASSERT_TRUE(LogInWithKeys(client));
}

TEST_F(FirstStartTest, RemoteLoginWithKeysToTheServerProgramReachesTheDesktopChoice) {
  // The server's folder as "start.sh server" makes it, on a port of the test's.
  const std::uint16_t port = FreePort();
  MakeDataFolder("server", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("server/config.ini"), port));
  ASSERT_NO_FATAL_FAILURE(DataStart("server", true));
  ASSERT_NE(std::string::npos,
            ReadText(SystemPath("server/server-passwords.txt")).find("\nadmin="))
      << "no admin password in server/server-passwords.txt" << Diagnosis();
  // The printed password is one a peer logs in with (DataStartProgramTest), but its sixteen dots
  // fill the field past what the reading of the screen tells apart: the admin takes a short one
  // as the README says.
  const std::string adminPassword = "vhod-77";
  std::ofstream(SystemPath("new-password.txt")) << adminPassword << "\n";
  TRunning& change = Start("server-set-password", test::kKorvalenta,
                           {"--set-password", "admin"}, "server", SystemPath("server"),
                           "new-password.txt");
  ASSERT_TRUE(test::WaitUntil([&] { return change.Process.WaitFor(0) == plat::wrSignaled; },
                              kDataStartLimit))
      << Diagnosis();
  ASSERT_EQ(0, change.Process.ExitCode()) << Diagnosis();
  TRunning& server =
      Start("korvalenta-server", test::kKorvalentaServer, {}, "server", SystemPath("server"));
  ASSERT_TRUE(WaitUntilListening(port, server, kListenLimit));
  const fs::path meta = SystemPath("server/Client/Update/meta/MetaClient.xml");
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(meta); }, kListenLimit))
      << "the server wrote no " << meta << Diagnosis();

  // The client's folder as "start.sh remote" makes it: app/remote's configuration (the server
  // 127.0.0.1 on the same port) and the server's metadata file in its meta/.
  MakeDataFolder("remote", test::kRemoteDataFolder);
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("remote/config.ini"), port));
  MakeFolder("remote/meta");
  fs::copy_file(meta, SystemPath("remote/meta/MetaClient.xml"));
  TRunning& client = Start("korvalenta", test::kKorvalenta, {}, "remote", SystemPath("remote"));
  ASSERT_TRUE(WaitForLoginDialog(client));
  ASSERT_TRUE(LogInWithKeys(client, adminPassword));
}

// start.sh in a fresh clone of this repository (its committed state), the programs taken from
// this build (KR_BUILD_DIR: nothing installed or built): "./start.sh server" and "./start.sh
// remote" in either order, the one started first left running in the background; the server
// listens and the client shows the login dialog. Both configurations of the clone get a free
// port, so that the test's server meets no other on the machine; nothing else of the clone
// changes.
TEST_F(FirstStartTest, StartScriptInAFreshCloneServesTheRemoteLoginInEitherOrder) {
  if (!OnPath("git")) GTEST_SKIP() << "git is not installed";
  TRunning& inside = Start("git-rev-parse", "git",
                           {"-C", test::kSourceRoot, "rev-parse", "--is-inside-work-tree"}, "",
                           SystemPath("none"));
  ASSERT_EQ(plat::wrSignaled, inside.Process.WaitFor(60000));
  if (inside.Process.ExitCode() != 0) GTEST_SKIP() << test::kSourceRoot << " is no git checkout";

  TRunning& clone =
      Start("git-clone", "git", {"clone", "--quiet", test::kSourceRoot, Path("clone")}, "",
            SystemPath("none"));
  ASSERT_EQ(plat::wrSignaled, clone.Process.WaitFor(300000)) << "git clone took over 300 s";
  ASSERT_EQ(0, clone.Process.ExitCode()) << Diagnosis();
  // Without KR_BUILD_DIR start.sh would build the whole program in the clone.
  ASSERT_NE(std::string::npos, ReadText(SystemPath("clone/start.sh")).find("KR_BUILD_DIR"))
      << "start.sh knows no KR_BUILD_DIR to run this build";
  // --help names the modes and ends with 0.
  TRunning& help =
      Start("start.sh-help", Path("clone/start.sh"), {"--help"}, "clone", SystemPath("clone"));
  ASSERT_EQ(plat::wrSignaled, help.Process.WaitFor(60000));
  EXPECT_EQ(0, help.Process.ExitCode()) << Diagnosis();
  for (const char* mode : {"\n  server ", "\n  remote ", "korvalenta.log", "Ctrl+C"}) {
    EXPECT_NE(std::string::npos, ReadText(help.Output).find(mode)) << mode << "\n" << Diagnosis();
  }
  const std::uint16_t port = FreePort();
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("clone/app/default/config.ini"), port));
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("clone/app/remote/config.ini"), port));
  test::TScopedEnv build("KR_BUILD_DIR", test::kBuildDir);

  for (const bool serverFirst : {true, false}) {
    SCOPED_TRACE(serverFirst ? "the server first" : "the remote client first");
    const std::string round = serverFirst ? "-1" : "-2";
    // Each order on folders made anew.
    fs::remove_all(SystemPath("clone/build"));
    auto startServer = [&] {
      return &Start("start.sh-server" + round, Path("clone/start.sh"), {"server"}, "clone",
                    SystemPath("clone"));
    };
    auto startClient = [&] {
      return &Start("start.sh-remote" + round, Path("clone/start.sh"), {"remote"}, "clone",
                    SystemPath("clone"));
    };
    TRunning* server = nullptr;
    TRunning* client = nullptr;
    if (serverFirst) {
      server = startServer();
      ASSERT_TRUE(WaitUntilListening(port, *server, kDataStartLimit + kListenLimit));
      client = startClient();
    } else {
      client = startClient();
      server = startServer();
      ASSERT_TRUE(WaitUntilListening(port, *server, kDataStartLimit + kListenLimit));
    }
    ASSERT_TRUE(WaitForLoginDialog(*client));
    // The server's folder has the first passwords, for its owner's eyes only.
    const fs::path passwords = SystemPath("clone/build/server/server-passwords.txt");
    EXPECT_TRUE(fs::exists(passwords)) << Diagnosis();
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(passwords).permissions());
    // Each folder has an application name of its own (its mode and its path's checksum), so
    // that neither program takes the other, or another checkout's, for itself.
    const auto appName = [&](const char* folder) {
      const std::string text = ReadText(SystemPath(std::string("clone/build/") + folder +
                                                   "/config.ini"));
      const std::size_t at = text.find("\nappname=");
      return at == std::string::npos ? std::string()
                                     : text.substr(at + 9, text.find('\n', at + 1) - at - 9);
    };
    EXPECT_EQ(0u, appName("server").find("korvalenta-server-")) << appName("server");
    EXPECT_EQ(0u, appName("remote").find("korvalenta-remote-")) << appName("remote");

    // start.sh hands over to the programs: the server ends cleanly at SIGTERM.
    client->Process.Terminate(kStopGraceMs);
    server->Process.Terminate(kStopGraceMs);
    EXPECT_EQ(0, server->Process.ExitCode()) << Diagnosis();
  }
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// The example application on a first start: a folder made as start.sh makes it, its
// configuration told to log "user" in by itself and to open the example's desktop (named in UTF-8,
// as an editor writes the file), korvalenta in a real window. The desktop is read back from the
// screen as a person reads it: the category tree's lines and the product grid's rows, their words
// counted; the grid has rows at once, a branch of the tree opens to its sub-categories, and a
// click on a category changes the grid to that category's products.
class ExampleDesktopWindowTest : public FirstStartTest {
 protected:
  static constexpr auto kDesktopLimit = 150s;
  static constexpr auto kClickLimit = 60s;
  // From the left of a tree line's ink (its node button) to well inside the category's name.
  static constexpr int kNameFromButton = 30;
  // From the left of the ink of a line without a button (its name) to inside the name.
  static constexpr int kNameInk = 6;

  // Only a category with sub-categories has a node button in the tree.
  static bool HasSubCategories(const std::string& name) {
    const std::vector<TExampleCategory>& categories = ExampleCategories();
    return std::any_of(categories.begin(), categories.end(),
                       [&](const TExampleCategory& c) { return c.Parent == name; });
  }

  // Adds keys at the top of the [Login] section of a folder's configuration.
  void AddLoginKeys(const std::string& config, const std::string& keys) {
    std::string text = ReadText(SystemPath(config));
    const std::size_t at = text.find("[Login]\n");
    ASSERT_NE(std::string::npos, at) << config << " has no [Login] section:\n" << text;
    text.insert(at + 8, keys);
    std::ofstream(SystemPath(config), std::ios::binary | std::ios::trunc) << text;
  }
  static std::string AutoLoginKeys(const std::string& password) {
    std::string keys = "AutoLogin=1\nUser=user\n";
    if (!password.empty()) keys += "Password=" + password + "\n";
    return keys + "Desktop=" + plat::AnsiToUtf8(example::kDesktopForm) + "\n";
  }

  static int Words(const std::string& text) {
    std::istringstream words(text);
    int count = 0;
    for (std::string word; words >> word;) ++count;
    return count;
  }
  // The categories the tree shows, top to bottom: those under the catalogue's root, and under
  // each expanded one its own sub-categories.
  static std::vector<std::string> TreeLines(const std::set<std::string>& expanded) {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> add = [&](const std::string& parent) {
      for (const TExampleCategory& category : ExampleCategories()) {
        if (category.Parent != parent) continue;
        lines.push_back(category.Name);
        if (expanded.count(category.Name)) add(category.Name);
      }
    };
    add(example::kRootCategory);
    return lines;
  }
  static std::size_t LineOf(const std::vector<std::string>& lines, const std::string& name) {
    const auto at = std::find(lines.begin(), lines.end(), name);
    if (at == lines.end()) ADD_FAILURE() << "the tree shows no " << plat::AnsiToUtf8(name);
    return static_cast<std::size_t>(at - lines.begin());
  }
  // The words of a tree line with one category selected: the node's button, which only a
  // category with sub-categories has, reads as one, then the category's name, except the
  // selected one's light text on the highlight. An open node's button (a thin minus) alone is
  // too low to be read as a line: the line of the selected open category is not read at all.
  static int LineWords(const std::string& line, const std::set<std::string>& expanded,
                       const std::string& selected) {
    const int button = HasSubCategories(line) ? 1 : 0;
    if (line == selected) return expanded.count(line) ? 0 : button;
    return button + Words(line);
  }
  static std::vector<int> ExpectedTreeWords(const std::vector<std::string>& lines,
                                            const std::set<std::string>& expanded,
                                            const std::string& selected) {
    std::vector<int> words;
    for (const std::string& line : lines) {
      if (const int count = LineWords(line, expanded, selected)) words.push_back(count);
    }
    return words;
  }
  // The words of the grid's rows for a category, in order: the product's name, its price, its
  // date, and the check mark of a product in stock (an empty box and the picture read as none).
  static std::vector<int> ExpectedGridWords(const std::string& category) {
    std::vector<int> words;
    for (int i = 0; i < ExampleProductCount(); ++i) {
      const TExampleProduct product = ExampleProduct(i);
      if (product.Category == category) {
        words.push_back(Words(product.Name) + 2 + (product.InStock ? 1 : 0));
      }
    }
    return words;
  }
  // Whether the rows read are the category's: one per product, each with its name, price and
  // date. A name too long for its column is cut short ("Сок яблочный 0..."): its words may be
  // fewer, never none.
  static bool GridShows(const std::vector<int>& read, const std::string& category) {
    const std::vector<int> expected = ExpectedGridWords(category);
    if (read.size() != expected.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (read[i] < 3 || read[i] > expected[i]) return false;
    }
    return true;
  }

  // The desktop as the screen shows it: the tree is the leftmost tall white panel, the grid's
  // header and rows are the text right of it, between the tree's top and bottom.
  struct TDesktopPicture {
    bool Found = false;
    test::TScreenBox Tree;
    std::vector<test::TTextLine> TreeLines, GridLines;

    std::vector<int> TreeWords() const { return WordsOf(TreeLines, 0); }
    // Without the header's line.
    std::vector<int> GridWords() const { return WordsOf(GridLines, 1); }
    static std::vector<int> WordsOf(const std::vector<test::TTextLine>& lines, std::size_t from) {
      std::vector<int> words;
      for (std::size_t i = from; i < lines.size(); ++i) words.push_back(lines[i].Words);
      return words;
    }
  };
  static TDesktopPicture ReadDesktop(const test::TScreenImage& image) {
    TDesktopPicture picture;
    const std::vector<test::TScreenBox> panels = test::FindWhitePanels(image, 150, 300);
    if (panels.empty()) return picture;
    picture.Found = true;
    picture.Tree = panels.front();
    picture.TreeLines = test::ReadTextLines(image, picture.Tree);
    // The grid: its header from the tree's top, down to the lowest row of its white right of the
    // tree (its buttons stand below); the tree's height where no such white is found.
    test::TScreenBox grid{picture.Tree.Right + 1, picture.Tree.Top, picture.Tree.Right + 1,
                          picture.Tree.Bottom};
    for (const test::TScreenBox& box : test::FindWhitePanels(image, 150, 100)) {
      if (box.Left <= picture.Tree.Right) continue;
      grid.Right = box.Right;
      grid.Bottom = std::min(box.Bottom, picture.Tree.Bottom);
      break;
    }
    picture.GridLines = test::ReadTextLines(image, grid);
    return picture;
  }
  static std::string Print(const std::vector<int>& words) {
    std::string text;
    for (int w : words) text += " " + std::to_string(w);
    return "[" + text + " ]";
  }
  static std::string Explain(const test::TScreenImage& image) {
    const TDesktopPicture picture = ReadDesktop(image);
    if (!picture.Found) return "no white panel of a tree on the screen";
    return "words per line of the tree " + Print(picture.TreeWords()) + ", of the grid's rows " +
           Print(picture.GridWords()) + " (" + std::to_string(picture.GridLines.size()) +
           " lines with the header)";
  }

  // The example's desktop on the screen of the running client: the tree nests the categories
  // under their parents, and each category chosen (the first one at the start, then others with
  // a click, one of them inside a branch opened with the Right key) shows its products in the
  // grid.
  void ExpectExampleDesktop(TRunning& client) {
    std::set<std::string> expanded;
    std::vector<std::string> lines = TreeLines(expanded);
    ASSERT_GE(lines.size(), 2u);
    // Every category the tree shows holds products of its own: none shows an empty grid.
    for (const TExampleCategory& category : ExampleCategories()) {
      if (category.Name == example::kRootCategory) continue;
      ASSERT_FALSE(ExpectedGridWords(category.Name).empty()) << plat::AnsiToUtf8(category.Name);
    }
    auto shows = [&](const std::string& selected) {
      return [&, selected](const test::TScreenImage& image) {
        const TDesktopPicture picture = ReadDesktop(image);
        return picture.Found &&
               picture.TreeWords() == ExpectedTreeWords(lines, expanded, selected) &&
               GridShows(picture.GridWords(), selected);
      };
    };
    // The first category is chosen at the start, its products in the grid at once; the tree
    // shows the top level only.
    ASSERT_TRUE(WaitForPicture(
        "the example's desktop: the top categories in the tree and the first one's products",
        shows(lines.front()), client, kDesktopLimit, Explain));
    // A click on the category's name (its line read: not both selected and open): right of the
    // node button, where its line's ink begins; the lines above it that are not read are not
    // counted.
    auto clickOn = [&](const std::string& name, const std::string& selected) {
      const TDesktopPicture picture = ReadDesktop(Shown_);
      std::size_t at = 0;
      for (std::size_t i = 0; i < LineOf(lines, name); ++i) {
        if (LineWords(lines[i], expanded, selected) > 0) ++at;
      }
      ASSERT_LT(at, picture.TreeLines.size());
      const test::TTextLine& line = picture.TreeLines[at];
      // A category without sub-categories has no button: its ink begins with its name.
      Display_.Click(line.Left + (HasSubCategories(name) ? kNameFromButton : kNameInk),
                     (line.Top + line.Bottom) / 2);
    };
    std::string selected = lines.front();
    ASSERT_TRUE(Display_.FocusLargestWindow());
    // Each top category with sub-categories: chosen, opened, its first sub-category chosen.
    for (const TExampleCategory& category : ExampleCategories()) {
      const bool branch = TreeLines({category.Name}).size() > TreeLines({}).size();
      if (category.Parent != example::kRootCategory || !branch) continue;
      const std::string& parent = category.Name;
      SCOPED_TRACE(plat::AnsiToUtf8(parent));
      ASSERT_NO_FATAL_FAILURE(clickOn(parent, selected));
      selected = parent;
      ASSERT_TRUE(WaitForPicture("the top category selected in the tree and its products",
                                 shows(parent), client, kClickLimit, Explain));
      // Right opens the branch: its sub-categories stand under it.
      Display_.Press("Right");
      expanded.insert(parent);
      lines = TreeLines(expanded);
      ASSERT_TRUE(WaitForPicture("the sub-categories under the category opened with Right",
                                 shows(parent), client, kClickLimit, Explain));
      const std::string child = lines[LineOf(lines, parent) + 1];
      SCOPED_TRACE(plat::AnsiToUtf8(child));
      ASSERT_NO_FATAL_FAILURE(clickOn(child, selected));
      selected = child;
      ASSERT_TRUE(WaitForPicture("the sub-category selected in the tree and its products",
                                 shows(child), client, kClickLimit, Explain));
    }
    ASSERT_FALSE(expanded.empty()) << "no branch of the tree was opened";
  }
};

TEST_F(ExampleDesktopWindowTest, UserAutoLoginShowsTheExampleDesktopAndAClickedCategorysProducts) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(AddLoginKeys("run/config.ini", AutoLoginKeys("")));
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& client = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_NO_FATAL_FAILURE(ExpectExampleDesktop(client));
}

// The same desktop over TCP: the server's folder as "start.sh server" makes it, a client folder
// as "start.sh remote" makes it (the server's metadata and forms copied), "user" with the
// password the server's data start gave it.
TEST_F(ExampleDesktopWindowTest, RemoteAutoLoginShowsTheServersExampleDesktop) {
  const std::uint16_t port = FreePort();
  MakeDataFolder("server", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("server/config.ini"), port));
  ASSERT_NO_FATAL_FAILURE(DataStart("server", true));
  const std::string passwords = ReadText(SystemPath("server/server-passwords.txt"));
  const std::size_t at = passwords.find("\nuser=");
  ASSERT_NE(std::string::npos, at) << "no user password in server/server-passwords.txt"
                                   << Diagnosis();
  const std::string password =
      passwords.substr(at + 6, passwords.find('\n', at + 6) - (at + 6));
  TRunning& server =
      Start("korvalenta-server", test::kKorvalentaServer, {}, "server", SystemPath("server"));
  ASSERT_TRUE(WaitUntilListening(port, server, kListenLimit));
  const fs::path meta = SystemPath("server/Client/Update/meta/MetaClient.xml");
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(meta); }, kListenLimit))
      << "the server wrote no " << meta << Diagnosis();

  MakeDataFolder("remote", test::kRemoteDataFolder);
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("remote/config.ini"), port));
  ASSERT_NO_FATAL_FAILURE(AddLoginKeys("remote/config.ini", AutoLoginKeys(password)));
  MakeFolder("remote/meta");
  fs::copy_file(meta, SystemPath("remote/meta/MetaClient.xml"));
  int forms = 0;
  for (const char* store : {"Scenario.stg", "ScenarioDesigner.stg", "Forms", "FormsDesigner"}) {
    if (!fs::exists(SystemPath(std::string("server/") + store))) continue;
    fs::copy(SystemPath(std::string("server/") + store), SystemPath(std::string("remote/") + store),
             fs::copy_options::recursive);
    ++forms;
  }
  ASSERT_GT(forms, 0) << "the server's folder has no form store" << Diagnosis();
  TRunning& client = Start("korvalenta", test::kKorvalenta, {}, "remote", SystemPath("remote"));
  ASSERT_NO_FATAL_FAILURE(ExpectExampleDesktop(client));
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// The object model changed in a designer's session in the real window, as the README tells a
// newcomer: a folder made as start.sh makes it, the quick button "Дизайнер" of the login
// dialog, Ctrl+B for the object-model browser; in the class tree a right click on "Стандартный
// класс" and "Добавить класс" (the first item of its menu) make a subclass named with keys; in
// the class's list "Обычные" a right click and "Создать атрибут" make a string attribute. Ctrl+Q
// ends the program. Started again on the folder, the browser lists the class under its
// ancestor and the class's list shows the attribute; the store the program leaves holds both.
class ClassBrowserWindowTest : public FirstStartTest {
 protected:
  static constexpr const char* kClassName = "Kniga";
  static constexpr const char* kAttrName = "Nazvanie";
  // From the left of a tree line's ink (the node button of "Стандартный класс") into its text.
  static constexpr int kIntoText = 50;

  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    Installed_.reset();
    FirstStartTest::TearDown();
  }

  // The browser as the screen shows it: its frame, the class tree (its tallest white panel)
  // and the class's list "Обычные" (the topmost white panel right of the tree).
  struct TBrowserPicture {
    bool Found = false;
    TScreenDialog Frame;
    test::TScreenBox Tree, Attrs;
    std::vector<test::TTextLine> TreeLines, AttrLines;
  };
  static TBrowserPicture ReadBrowser(const test::TScreenImage& image) {
    TBrowserPicture picture;
    // The frame is known by its title bar's blue while the browser is active; a browser that
    // opened behind the desktop's activation has a grey one, and its panels are taken as the
    // screen shows them (it stands at the top left, over the desktop's own tree).
    bool framed = false;
    for (const TScreenDialog& d : test::FindDialogs(image)) {
      if (d.Width() >= 600 && d.Height() >= 400) {
        picture.Frame = d;
        framed = true;
      }
    }
    const TScreenDialog& frame = picture.Frame;
    std::vector<test::TScreenBox> inside;
    // A list's grey alternate rows part its white: a panel may be a part of a list.
    for (const test::TScreenBox& box : test::FindWhitePanels(image, 100, 40)) {
      if (!framed || (box.Left > frame.Left && box.Right < frame.Right && box.Top > frame.Top &&
                      box.Bottom < frame.Bottom)) {
        inside.push_back(box);
      }
    }
    picture.Found = false;
    for (const test::TScreenBox& box : inside) {
      if (box.Height() >= 300 && (!picture.Found || box.Left < picture.Tree.Left)) {
        picture.Tree = box;
        picture.Found = true;
      }
    }
    if (!picture.Found) return picture;
    picture.Found = false;
    for (const test::TScreenBox& box : inside) {
      // The list stands beside the tree, past the splitter; the desktop's grid lies farther.
      if (box.Left > picture.Tree.Right && box.Left < picture.Tree.Right + 100 &&
          (!picture.Found || box.Top < picture.Attrs.Top)) {
        picture.Attrs = box;
        picture.Found = true;
      }
    }
    if (!picture.Found) return picture;
    picture.TreeLines = test::ReadTextLines(image, picture.Tree);
    picture.AttrLines = test::ReadTextLines(image, picture.Attrs);
    return picture;
  }
  static std::string Explain(const test::TScreenImage& image) {
    const TBrowserPicture picture = ReadBrowser(image);
    if (!picture.Found) return "no browser with a class tree and a list right of it";
    std::string words;
    for (const test::TTextLine& line : picture.TreeLines) words += " " + std::to_string(line.Words);
    return "the browser's tree reads " + std::to_string(picture.TreeLines.size()) +
           " lines (words:" + words + "), the white of the list of plain attributes " +
           std::to_string(picture.AttrLines.size()) + " lines";
  }
  ::testing::AssertionResult WaitForBrowser(
      const std::string& what, TRunning& client,
      const std::function<bool(const TBrowserPicture&)>& wanted) {
    return WaitForPicture(
        what,
        [&](const test::TScreenImage& image) {
          const TBrowserPicture picture = ReadBrowser(image);
          return picture.Found && wanted(picture);
        },
        client, kStepLimit, Explain);
  }
  // Ctrl+B, and the browser with its tree; then "Стандартный класс" (the tree's second line)
  // chosen with a click and opened with Right. The lines of the open tree that are read (the
  // chosen line's light text is not).
  ::testing::AssertionResult OpenBrowserAtTheStandardClass(TRunning& client,
                                                            std::size_t& openLines) {
    if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window";
    Display_.PressWith("Control_L", "b");
    auto shown = WaitForBrowser("the browser after Ctrl+B, its tree with two top classes",
                                client, [](const TBrowserPicture& p) {
                                  return p.TreeLines.size() == 2;
                                });
    if (!shown) return shown;
    const TBrowserPicture picture = ReadBrowser(Shown_);
    const test::TTextLine& standard = picture.TreeLines[1];
    StandardAt_ = {standard.Left + kIntoText, (standard.Top + standard.Bottom) / 2};
    Display_.Click(StandardAt_.first, StandardAt_.second);
    Display_.Press("Right");
    shown = WaitForBrowser("the standard class opened with Right: its subclasses", client,
                           [](const TBrowserPicture& p) { return p.TreeLines.size() >= 3; });
    if (!shown) return shown;
    openLines = ReadBrowser(Shown_).TreeLines.size();
    return ::testing::AssertionSuccess();
  }

  // The store of "run" opened in this process as the designer's local start opens it, the
  // model as its designer changes it.
  void OpenTheFolder() {
    const std::string run = Path("run");
    Put("probe/config.ini", test::RunFolderConfig(run));
    test::StartRunFolderData(run, Path("probe"), Functionals_, Installed_);
  }

  std::pair<int, int> StandardAt_;
  test::TPassFunctionals Functionals_;
  std::optional<plat::TScopedEngineServices> Installed_;
};

TEST_F(ClassBrowserWindowTest, ClassWithAnAttributeMadeInTheBrowserIsListedAfterARestart) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& first = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(first));
  std::size_t openLines = 0;
  ASSERT_TRUE(OpenBrowserAtTheStandardClass(first, openLines));

  // The class: the menu of the chosen class, its first item, the name typed over the proposed
  // one, Enter for "Ок".
  Display_.Click(StandardAt_.first, StandardAt_.second, 3);
  Display_.Press("Down");
  Display_.Press("Return");
  ASSERT_TRUE(WaitForSmallDialog("the class creation dialog from \"Добавить класс\"", first, true));
  Display_.Type(kClassName);
  Display_.Press("Return");
  ASSERT_TRUE(WaitForSmallDialog("the class creation dialog closed by Enter", first, false));
  // The new class is chosen: its list shows its inherited attributes (the last of them in the
  // white below the rows, where the right click goes).
  ASSERT_TRUE(WaitForBrowser("the new class's attributes in \"Обычные\"", first,
                             [](const TBrowserPicture& p) { return !p.AttrLines.empty(); }));

  // The attribute: the list's menu below its rows, "Создать атрибут", the name, Tab to the value
  // type, Enter opens its list, Down and Enter take the first type ("строка"), Shift+Tab back to
  // the name and Enter for "Ок".
  const test::TScreenBox attrs = ReadBrowser(Shown_).Attrs;
  Display_.Click(attrs.Left + 30, attrs.Bottom - 10, 3);
  Display_.Press("Down");
  Display_.Press("Return");
  ASSERT_TRUE(
      WaitForSmallDialog("the attribute creation dialog from \"Создать атрибут\"", first, true));
  Display_.Type(kAttrName);
  for (const char* key : {"Tab", "Return", "Down", "Return"}) Display_.Press(key);
  Display_.PressWith("Shift_L", "Tab");
  Display_.Press("Return");
  ASSERT_TRUE(WaitForSmallDialog("the attribute creation dialog closed by Enter", first, false));
  ASSERT_TRUE(Quit(first));

  // Started again: the class is listed last under the standard class ("<number>. Kniga", its
  // words read).
  TRunning& second = Start("korvalenta-again", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(second));
  std::size_t openAgain = 0;
  ASSERT_TRUE(OpenBrowserAtTheStandardClass(second, openAgain));
  EXPECT_EQ(openLines + 1, openAgain) << Explain(Shown_);
  const TBrowserPicture picture = ReadBrowser(Shown_);
  ASSERT_FALSE(picture.TreeLines.empty());
  const test::TTextLine& made = picture.TreeLines.back();
  EXPECT_EQ(2, made.Words) << Explain(Shown_);
  ASSERT_TRUE(Quit(second));

  // The store holds the class under the standard class, with its attribute.
  ASSERT_NO_FATAL_FAILURE(OpenTheFolder());
  ASSERT_NE(nullptr, DataStarter().MetaConstructor());
  const TDeclaration* declaration = DataStarter().MetaConstructor()->GetDeclaration();
  ASSERT_NE(nullptr, declaration);
  const TType* madeClass = declaration->Types->TypeByName(kClassName);
  std::string names;  // the classes after the standard ones, for a failure's message
  for (int idt = 32; idt <= declaration->Types->Count(); ++idt) {
    const TType* type = declaration->TypeByIDT(idt);
    if (type) names += " " + plat::AnsiToUtf8(type->Name);
  }
  ASSERT_NE(nullptr, madeClass) << "the model's classes:" << names;
  EXPECT_TRUE(madeClass->HasDirectAncestor(declaration->Types->StandardClassType()));
  bool found = false;
  for (std::int32_t ida = 1; ida <= madeClass->AttrCount(); ++ida) {
    const TAttr* attr = madeClass->AttrByIDAOrNil(ida);
    if (attr && attr->Name == kAttrName) found = true;
  }
  EXPECT_TRUE(found) << "the class has no attribute " << kAttrName;
}

}  // namespace
}  // namespace kr
