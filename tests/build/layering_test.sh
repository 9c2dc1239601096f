#!/usr/bin/env bash
# The build's include check with the real declarations of the real targets: an include a target
# has not declared is refused (the build fails with the file and the header named), a declared one
# passes, and every part of the build has been checked.
#   layering_test.sh <build dir> <cmake> <check script>
set -uo pipefail
BUILD=$1 CMAKE=$2 CHECK=$3
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0

# <target's rules, relative to the build dir> <header> <refused|accepted>
cases=(
  "src/shared/vellumar_shared          app/router.h                                     refused"
  "src/shared/vellumar_shared          app/shell/app_shell.h                            refused"
  "src/shared/vellumar_shared          features/account/ui/accounts_page.h              refused"
  "src/shared/vellumar_shared          shared/widgets/form_dialog.h                     accepted"
  "src/core/vellumar_base              features/ledger/data/ledger_repository.h         refused"
  "src/core/vellumar_base              shared/state/app_state.h                         refused"
  "src/features/budget/feature_budget_core    features/account/data/account_repository.h  refused"
  "src/features/account/feature_account_core  features/account/ui/accounts_page.h         refused"
  "src/features/account/feature_account_core  platform/qt/system_theme.h                  refused"
  "src/features/account/feature_account_core  shared/widgets/form_dialog.h                refused"
  "src/features/account/feature_account_core  features/account/domain/account_draft.h     accepted"
  "src/features/recurring/feature_recurring_core  features/transaction/data/transaction_repository.h  accepted"
  "src/features/recurring/feature_recurring_core  features/report/domain/chart_values.h        refused"
  "src/features/budget/feature_budget_ui      features/account/ui/accounts_page.h         refused"
  "src/features/budget/feature_budget_ui      app/pages.h                                 refused"
  "src/features/account/feature_account_ui    features/ledger/providers/ledger_providers.h  accepted"
  "src/features/account/feature_account_ui    shared/widgets/form_dialog.h                accepted"
  "src/mcp/mcp_core                           features/budget/data/budget_repository.h    refused"
  "src/mcp/mcp_core                           mcp/ui/ai_write_badge.h                     refused"
  "app                                        shared/theme/app_theme.h                    refused"
)

n=0
for c in "${cases[@]}"; do
  read -r rules header expect <<<"$c"
  n=$((n + 1))
  src="$TMP/case$n.cpp"
  printf '#include <vector>\n#include "%s"\n' "$header" >"$src"
  # The target's own declarations, with this one file as its sources.
  printf 'include("%s")\nset(FILES "%s")\n' "$BUILD/$rules.includes.cmake" "$src" >"$TMP/case$n.cmake"
  if "$CMAKE" -DARGS="$TMP/case$n.cmake" -P "$CHECK" >"$TMP/out$n" 2>&1; then got=accepted; else got=refused; fi
  if [[ $got != "$expect" ]]; then
    echo "FAIL: $(basename "$rules") including \"$header\": $got, expected $expect"; cat "$TMP/out$n"
    failures=$((failures + 1))
  elif [[ $got == refused ]] && ! grep -q "$header" "$TMP/out$n"; then
    echo "FAIL: the refusal of \"$header\" does not name it"; cat "$TMP/out$n"
    failures=$((failures + 1))
  fi
done

# The include check's own scan: a screen that reaches for the database is refused and named; the
# door passes, and the scan leaves providers to the compiler (below).
mkdir -p "$TMP/ui" "$TMP/providers"
printf 'void f(State& s) { Repo(s.database()).add(1); }\n' >"$TMP/ui/screen.cpp"
printf 'void f(State& s) { s.write(this, [](AppDatabase& db) { Repo(db).add(1); }); }\n' >"$TMP/ui/door.cpp"
printf 'void f(State& s) { Repo(s.database()).list(); }\n' >"$TMP/providers/reader.cpp"
for c in "screen.cpp ui refused" "door.cpp ui accepted" "reader.cpp providers accepted"; do
  read -r file folder expect <<<"$c"
  n=$((n + 1))
  printf 'include("%s")\nset(FILES "%s")\n' "$BUILD/src/features/account/feature_account_ui.includes.cmake" \
    "$TMP/$folder/$file" >"$TMP/case$n.cmake"
  if "$CMAKE" -DARGS="$TMP/case$n.cmake" -P "$CHECK" >"$TMP/out$n" 2>&1; then got=accepted; else got=refused; fi
  if [[ $got != "$expect" ]]; then
    echo "FAIL: $folder/$file: $got, expected $expect"; cat "$TMP/out$n"; failures=$((failures + 1))
  elif [[ $got == refused ]] && ! grep -q "$file" "$TMP/out$n"; then
    echo "FAIL: the refusal of $file does not name it"; cat "$TMP/out$n"; failures=$((failures + 1))
  fi
done

# The window's own connection is the state's alone, and the compiler says so: a screen's or a
# provider's call of AppState::database(), compiled with the real command of a real screen and a real
# provider of the build, does not compile; the same file through the state's doors does.
cat >"$TMP/command_of.cmake" <<'CMAKE'
file(READ "${DB}" json)
string(JSON n LENGTH "${json}")
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  string(JSON f GET "${json}" ${i} file)
  if(f MATCHES "/${FILE}$")
    string(JSON c GET "${json}" ${i} command)
    message(NOTICE "${c}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "no compile command for ${FILE}")
CMAKE
compile_command() {  # <source file relative to the repository> → the build's command for it
  "$CMAKE" -DDB="$BUILD/compile_commands.json" -DFILE="$1" -P "$TMP/command_of.cmake"
}
# <real source> <case file in $TMP> <refused|accepted> <a word a refusal must name>: the case file
# checked with the build's command for the real source (no object, no compiler cache).
compiles_as() {
  local real=$1 file=$2 expect=$3 named=$4 cmd got
  n=$((n + 1))
  if ! cmd=$(compile_command "$real" 2>&1); then
    echo "FAIL: $cmd"; failures=$((failures + 1)); return
  fi
  cmd=$(sed -E 's/ -o [^ ]+//; s/ -c [^ ]+$//; s/^[^ ]*ccache //' <<<"$cmd")
  if (cd "$BUILD" && eval "$cmd -fsyntax-only $TMP/$file") >"$TMP/out$n" 2>&1; then got=accepted; else got=refused; fi
  if [[ $got != "$expect" ]]; then
    echo "FAIL: $file compiled as $real: $got, expected $expect"; cat "$TMP/out$n"; failures=$((failures + 1))
  elif [[ $got == refused ]] && ! grep -q "$named" "$TMP/out$n"; then
    echo "FAIL: the refusal of $file as $real does not name $named"; cat "$TMP/out$n"; failures=$((failures + 1))
  fi
}
printf '%s\n' '#include "shared/state/app_state.h"' '#include "core/db/app_database.h"' \
  'namespace vellumar { int f(AppState& s) { return int(s.database().path().size()); } }' >"$TMP/reach.cpp"
printf '%s\n' '#include "shared/state/app_state.h"' \
  'namespace vellumar { int f(AppState& s) { return int(s.databasePath().size()); } }' >"$TMP/door.cpp"
for c in "src/features/account/ui/accounts_page.cpp reach.cpp refused" \
         "src/features/account/providers/account_providers.cpp reach.cpp refused" \
         "src/features/account/ui/accounts_page.cpp door.cpp accepted" \
         "src/features/account/providers/account_providers.cpp door.cpp accepted"; do
  read -r real file expect <<<"$c"
  compiles_as "$real" "$file" "$expect" database
done

# The accessor tests, benchmarks and the screenshot tool define to reach the window's own connection
# is refused by the compiler anywhere in src/ (the state itself included), as is setting a value on
# the window's thread (writeSetting lives in tests/support): compiled with the command of a real
# screen, provider or state part they do not compile; with a real test's command the accessor does.
printf '%s\n' '#include "shared/state/app_state.h"' '#include "core/db/app_database.h"' \
  'namespace vellumar { struct StateDatabaseAccess { static AppDatabase& database(AppState& s) { return s.database(); } };' \
  'int f(AppState& s) { return int(StateDatabaseAccess::database(s).path().size()); } }' >"$TMP/accessor.cpp"
printf '%s\n' '#include "shared/state/app_state.h"' '#include "shared/state/settings_providers.h"' \
  'namespace vellumar { void f(AppState& s) { writeSetting(s, "nav_order", "/settings"); } }' >"$TMP/write_setting.cpp"
for c in "src/features/account/ui/accounts_page.cpp accessor.cpp refused database" \
         "src/features/account/providers/account_providers.cpp accessor.cpp refused database" \
         "src/shared/state/settings_providers.cpp accessor.cpp refused database" \
         "src/app/startup_tasks.cpp accessor.cpp refused database" \
         "tests/app/app_state_test.cpp accessor.cpp accepted -" \
         "src/shared/state/settings_providers.cpp write_setting.cpp refused writeSetting" \
         "src/features/account/ui/accounts_page.cpp write_setting.cpp refused writeSetting"; do
  read -r real file expect named <<<"$c"
  compiles_as "$real" "$file" "$expect" "$named"
done

# Every part of the build ran its check (a stamp beside its rules), so none compiles unchecked.
parts=0
while IFS= read -r rules; do
  parts=$((parts + 1))
  if [[ ! -f ${rules%.cmake}.stamp ]]; then
    echo "FAIL: ${rules#$BUILD/} was never checked"; failures=$((failures + 1))
  fi
done < <(find "$BUILD" -name '*.includes.cmake' -not -path "$TMP/*")
if (( parts < 20 )); then echo "FAIL: only $parts checked parts in $BUILD"; failures=$((failures + 1)); fi

echo "$n cases, $parts checked parts, $failures failures"
(( failures == 0 ))
