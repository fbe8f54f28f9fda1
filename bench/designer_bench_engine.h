// A form bench's engine with a designer's session: the tests' stand-in for the constructor's
// desktop answers the designer's start, and goes before the application does.
#pragma once

#include <memory>

#include "bench/form_bench_engine.h"
#include "components/constructor_desktop_answer.h"

namespace kr::bench {

class TDesignerBenchEngine : public TFormBenchEngine {
 public:
  using TFormBenchEngine::TFormBenchEngine;
  ~TDesignerBenchEngine() {
    if (App) App->StopSession();
    Answer.reset();
  }

  // A designer's local session, the constructor's desktop answering it.
  void StartDesignerSession() {
    StartSession(lkDesigner, [this] {
      Answer = std::make_unique<test::TConstructorDesktopAnswer>(*App);
    });
  }

  std::unique_ptr<test::TConstructorDesktopAnswer> Answer;
};

}  // namespace kr::bench
