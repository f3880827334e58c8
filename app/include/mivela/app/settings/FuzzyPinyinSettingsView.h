#pragma once
// The fuzzy-pinyin page: the 25 options in their four sections, each a
// switch showing the option's stored state. A click stores the new state
// through the page's own store, which announces it in this process and to
// the input method. Main thread.

#include <QWidget>

#include <memory>
#include <vector>

#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/platform/Cancellable.h"

namespace mivela {

class CapsuleSwitch;

class FuzzyPinyinSettingsView : public QWidget {
 public:
  explicit FuzzyPinyinSettingsView(std::unique_ptr<FuzzyPinyinStore> store, QWidget* parent = nullptr);

  FuzzyPinyinStore& store() { return *store_; }
  // The switches in table order.
  const std::vector<CapsuleSwitch*>& switches() const { return switches_; }

 private:
  void refresh();

  std::unique_ptr<FuzzyPinyinStore> store_;
  std::vector<CapsuleSwitch*> switches_;
  std::vector<FuzzyPinyinOption> options_;
  Cancellable revision_;
};

}  // namespace mivela
