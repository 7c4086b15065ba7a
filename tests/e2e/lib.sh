# End-to-end harness: runs a command in a detached tmux session of a given
# size on a private tmux server, sends it keys, waits for texts and reads
# the screen back, characters and colours.
#
#   source tests/e2e/lib.sh
#   e2e_start 25 80 build/discotel     # rows, columns, command and arguments
#   e2e_wait_for "Press Any Key"       # fails the test after E2E_TIMEOUT seconds
#   e2e_capture                        # the screen into E2E_TEXT / cell colours
#   e2e_expect_text 20 25 "Press Any Key"
#   e2e_expect_colour 20 25 13 0x0F    # 13 cells in PC attribute W+/N
#   e2e_send Enter                     # tmux key names; e2e_type for literal text
#   e2e_expect_exit 0                  # waits for the end; checks the terminal
#
# Rows and columns count from 0. Colours are compared as the terminal shows
# them: ANSI numbers, bold on colours 0-7 counting as the bright 8-15.
# Every session runs on its own server socket (tmux -L), so tests run in
# parallel; the server is killed when the script ends, however it ends. It
# needs no terminal of its own: it works in CI with no input.

set -u
export LC_ALL=C.UTF-8
unset TMUX  # a test run from inside tmux still gets its own server

E2E_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)  # this folder, with dbf_rows.py
E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/discotel-e2e.XXXXXX")
E2E_SOCKET="discotel-e2e-$$-$RANDOM"
E2E_SESSION=e2e
E2E_TERM=${E2E_TERM:-tmux-256color}
E2E_ESCAPE_TIME=${E2E_ESCAPE_TIME:-10}  # tmux's escape-time, in ms
E2E_SERVER_UP=0
E2E_WORK=""

declare -a E2E_TEXT=()
declare -A E2E_FG=() E2E_BG=() E2E_REVERSE=()

e2e_tmux() { tmux -u -L "$E2E_SOCKET" -f "$E2E_DIR/tmux.conf" "$@"; }

e2e_cleanup() {
  if [ "$E2E_SERVER_UP" = 1 ]; then
    e2e_tmux kill-server >/dev/null 2>&1
    E2E_SERVER_UP=0
  fi
  rm -rf "$E2E_DIR"
  if [ -n "$E2E_WORK" ]; then
    chmod -R u+w "$E2E_WORK" 2>/dev/null
    rm -rf "$E2E_WORK"
  fi
}

# Makes the test's own working folder, sets $work to it and goes into it;
# it is removed when the script ends, with whatever was made read-only in it.
e2e_work_folder() {
  work=$(mktemp -d) || exit 1
  E2E_WORK=$work
  cd "$work" || exit 1
}
trap e2e_cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ "$E2E_SERVER_UP" = 1 ]; then
    echo "--- screen:" >&2
    e2e_tmux capture-pane -p -t "$E2E_SESSION" 2>/dev/null | nl -v0 -ba >&2
  fi
  # Called inside $(...), exit would end only the subshell: end the test.
  [ "$BASH_SUBSHELL" -gt 0 ] && kill -TERM $$
  exit 1
}

# e2e_start ROWS COLS COMMAND [ARG...]: a fresh server and session running
# COMMAND in a shell that records, once it ends, its exit status and the
# terminal modes before and after. The session's working directory is the
# current one. E2E_TERM names the terminal type (tmux-256color: 16 colours;
# screen: 8), E2E_ESCAPE_TIME the server's escape-time. The program sees
# TMUX set, as inside any tmux.
e2e_start() {
  local rows=$1 cols=$2
  shift 2
  [ "$E2E_SERVER_UP" = 1 ] && e2e_stop
  rm -f "$E2E_DIR"/status "$E2E_DIR"/pid "$E2E_DIR"/stty.*
  cat >"$E2E_DIR/tmux.conf" <<CONF
set -g status off
set -g default-terminal $E2E_TERM
set -s escape-time $E2E_ESCAPE_TIME
set -g remain-on-exit on
set -g history-limit 100
CONF
  {
    echo 'stty -g > "$E2E_DIR/stty.before"'
    printf 'sh -c '"'"'echo $$ > "$E2E_DIR/pid"; exec "$@"'"'"' program'
    printf ' %q' "$@"
    echo
    echo 'status=$?'
    echo 'stty -g > "$E2E_DIR/stty.after"'
    echo 'echo "$status" > "$E2E_DIR/status.tmp" && mv "$E2E_DIR/status.tmp" "$E2E_DIR/status"'
    echo 'echo "[ended with status $status]"'
    echo 'exec sleep 600'
  } >"$E2E_DIR/run.sh"
  # Each server gets a socket of its own: a server just killed on the same
  # socket may still be going away, and a new session would reach it
  # ("server exited unexpectedly").
  E2E_SERVERS=$((${E2E_SERVERS:-0} + 1))
  E2E_SOCKET="discotel-e2e-$$-$RANDOM-$E2E_SERVERS"
  E2E_SERVER_UP=1
  E2E_DIR="$E2E_DIR" e2e_tmux new-session -d -s "$E2E_SESSION" -x "$cols" -y "$rows" \
    -e "E2E_DIR=$E2E_DIR" "bash $E2E_DIR/run.sh" || e2e_fail "tmux would not start"
}

e2e_stop() {
  e2e_tmux kill-server >/dev/null 2>&1
  E2E_SERVER_UP=0
}

# Keys by tmux name (Enter, Escape, C-c, M-r, Up, C-Home, BTab ...).
e2e_send() { e2e_tmux send-keys -t "$E2E_SESSION" "$@" || e2e_fail "send-keys $*"; }
# Literal text.
e2e_type() { e2e_tmux send-keys -t "$E2E_SESSION" -l "$1" || e2e_fail "send-keys -l $1"; }

e2e_resize() { e2e_tmux resize-window -t "$E2E_SESSION" -y "$1" -x "$2" || e2e_fail "resize to $1 x $2"; }

# The pane's screen as plain text.
e2e_screen() { e2e_tmux capture-pane -p -t "$E2E_SESSION"; }

# e2e_wait_for TEXT [SECONDS]: until TEXT is on the screen.
e2e_wait_for() {
  local text=$1 limit=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + limit))
  while ((SECONDS <= deadline)); do
    e2e_screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  e2e_fail "\"$text\" did not appear within $limit s"
}

# e2e_wait_gone TEXT [SECONDS]: until TEXT is no longer on the screen.
e2e_wait_gone() {
  local text=$1 limit=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + limit))
  while ((SECONDS <= deadline)); do
    e2e_screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  e2e_fail "\"$text\" stayed on the screen for $limit s"
}

# tmux format values of the pane: e2e_pane '#{alternate_on}'.
e2e_pane() { e2e_tmux display-message -p -t "$E2E_SESSION" "$1"; }

# e2e_wait_file NAME MESSAGE [SECONDS]: waits until the run's file NAME
# (pid, status) has been written and prints it; fails with MESSAGE after
# SECONDS (default E2E_TIMEOUT).
e2e_wait_file() {
  local deadline=$((SECONDS + ${3:-$E2E_TIMEOUT}))
  while [ ! -s "$E2E_DIR/$1" ]; do
    ((SECONDS > deadline)) && e2e_fail "$2"
    sleep 0.02
  done
  cat "$E2E_DIR/$1"
}

# The program's process id (it is written before the program starts).
e2e_pid() { e2e_wait_file pid "the program did not start"; }

# Applies one SGR parameter list to the colour state.
e2e_apply_sgr() {
  local params=${1//:/;}
  [ -z "$params" ] && params=0
  local -a p
  IFS=';' read -r -a p <<<"$params"
  local i=0 n
  while ((i < ${#p[@]})); do
    n=${p[i]:-0}
    n=$((10#$n))
    case $n in
      0) sgr_fg=d sgr_bg=d sgr_bold=0 sgr_reverse=0 ;;
      1) sgr_bold=1 ;;
      22) sgr_bold=0 ;;
      7) sgr_reverse=1 ;;
      27) sgr_reverse=0 ;;
      3[0-7]) sgr_fg=$((n - 30)) ;;
      39) sgr_fg=d ;;
      4[0-7]) sgr_bg=$((n - 40)) ;;
      49) sgr_bg=d ;;
      9[0-7]) sgr_fg=$((n - 90 + 8)) ;;
      10[0-7]) sgr_bg=$((n - 100 + 8)) ;;
      38 | 48)
        if [ "${p[i + 1]:-}" = 5 ]; then
          if [ "$n" = 38 ]; then sgr_fg=${p[i + 2]}; else sgr_bg=${p[i + 2]}; fi
          i=$((i + 2))
        elif [ "${p[i + 1]:-}" = 2 ]; then
          if [ "$n" = 38 ]; then sgr_fg=rgb; else sgr_bg=rgb; fi
          i=$((i + 4))
        fi
        ;;
    esac
    i=$((i + 1))
  done
}

# e2e_capture: reads the screen with its colours. Afterwards E2E_TEXT[row]
# is the row's text (padded with blanks to the pane's width) and
# E2E_FG[row,col] / E2E_BG[row,col] the colours of a cell as the terminal
# shows them: an ANSI number (bold 0-7 turned into 8-15, reverse applied)
# or d for the terminal's default. E2E_REVERSE[row,col] is 1 for a cell in
# reverse video.
e2e_capture() {
  E2E_TEXT=()
  E2E_FG=()
  E2E_BG=()
  E2E_REVERSE=()
  local sgr_fg=d sgr_bg=d sgr_bold=0 sgr_reverse=0
  local width row=0 col line rest chunk k fg bg esc=$'\e'
  width=$(e2e_pane '#{pane_width}')
  while IFS= read -r line; do
    rest=$line
    col=0
    local text=""
    while [ -n "$rest" ]; do
      chunk=${rest%%"$esc"*}
      if [ -n "$chunk" ]; then
        fg=$sgr_fg bg=$sgr_bg
        if [ "$sgr_bold" = 1 ] && [[ $fg =~ ^[0-7]$ ]]; then fg=$((fg + 8)); fi
        if [ "$sgr_reverse" = 1 ]; then local t=$fg; fg=$bg; bg=$t; fi
        for ((k = 0; k < ${#chunk}; k++)); do
          E2E_FG[$row,$((col + k))]=$fg
          E2E_BG[$row,$((col + k))]=$bg
          [ "$sgr_reverse" = 1 ] && E2E_REVERSE[$row,$((col + k))]=1
        done
        text+=$chunk
        col=$((col + ${#chunk}))
        rest=${rest:${#chunk}}
      fi
      [ -z "$rest" ] && break
      if [[ $rest =~ ^$esc\[([0-9\;:]*)([@-~]) ]]; then
        [ "${BASH_REMATCH[2]}" = m ] && e2e_apply_sgr "${BASH_REMATCH[1]}"
        rest=${rest:${#BASH_REMATCH[0]}}
      elif [[ $rest =~ ^$esc\][^$esc]*$esc\\ ]]; then
        rest=${rest:${#BASH_REMATCH[0]}}  # OSC (hyperlinks)
      else
        rest=${rest:1}
      fi
    done
    while ((${#text} < width)); do text+=" "; done
    E2E_TEXT[row]=$text
    row=$((row + 1))
  done < <(e2e_tmux capture-pane -e -p -N -t "$E2E_SESSION")
}

# The text of LEN cells from (ROW, COL) of the last capture.
e2e_text_at() { printf '%s' "${E2E_TEXT[$1]:$2:$3}"; }

# "fg/bg" of one cell of the last capture.
e2e_colour_at() { printf '%s/%s' "${E2E_FG[$1,$2]:-d}" "${E2E_BG[$1,$2]:-d}"; }

# The cells of the last capture in reverse video, as "row col length" runs,
# one a line, top to bottom.
e2e_reverse_runs() {
  local row col start
  for ((row = 0; row < ${#E2E_TEXT[@]}; row++)); do
    start=-1
    for ((col = 0; col <= ${#E2E_TEXT[row]}; col++)); do
      if [ "${E2E_REVERSE[$row,$col]:-0}" = 1 ]; then
        ((start < 0)) && start=$col
      elif ((start >= 0)); then
        echo "$row $start $((col - start))"
        start=-1
      fi
    done
  done
}

# e2e_expect_only_reverse TEXT [FIRST LAST]: the last capture has one run
# of reverse video (on rows FIRST to LAST, when given: a box's), on one
# row, and TEXT is in it.
e2e_expect_only_reverse() {
  local runs row col len
  runs=$(e2e_reverse_runs | awk -v first="${2:-0}" -v last="${3:-999}" '$1 >= first && $1 <= last')
  [ -n "$runs" ] || e2e_fail "no reverse video (expected \"$1\")"
  [ "$(wc -l <<<"$runs")" = 1 ] || e2e_fail "reverse video in more than one place: $(echo $runs)"
  read -r row col len <<<"$runs"
  [[ $(e2e_text_at "$row" "$col" "$len") == *"$1"* ]] ||
    e2e_fail "reverse video at row $row col $col shows \"$(e2e_text_at "$row" "$col" "$len")\", not \"$1\""
}

e2e_expect_text() {
  local got
  got=$(e2e_text_at "$1" "$2" "${#3}")
  [ "$got" = "$3" ] || e2e_fail "row $1 col $2: expected \"$3\", found \"$got\""
}

# A PC attribute byte (low four bits foreground, high background) as the
# "fg/bg" ANSI pair the terminal should show: PC blue 1 is ANSI 4, red 4
# is ANSI 1, cyan 3 is 6, brown 6 is 3.
e2e_pc_colour() {
  local attr=$(($1)) map=(0 4 2 6 1 5 3 7)
  local fg=$((attr & 15)) bg=$(((attr >> 4) & 7))
  printf '%s/%s' $((map[fg & 7] + (fg & 8))) "${map[bg]}"
}

# e2e_expect_colour ROW COL LEN ATTR: LEN cells from (ROW, COL) show the PC
# attribute ATTR (0x1F is bright white on blue).
e2e_expect_colour() {
  local row=$1 col=$2 len=$3 want got k
  want=$(e2e_pc_colour "$4")
  for ((k = 0; k < len; k++)); do
    got=$(e2e_colour_at "$row" $((col + k)))
    [ "$got" = "$want" ] || e2e_fail "row $row col $((col + k)): colour $got, expected $want (PC $4)"
  done
}

# e2e_expect_exit STATUS [SECONDS]: the program ends with STATUS and leaves
# the terminal as it found it: modes (stty) unchanged, normal screen (not
# the alternate one), cursor shown.
e2e_expect_exit() {
  local want=$1 limit=${2:-$E2E_TIMEOUT}
  local status
  status=$(e2e_wait_file status "the program did not end within $limit s" "$limit")
  [ "$status" = "$want" ] || e2e_fail "exit status $status, expected $want"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" ||
    e2e_fail "terminal modes not restored: $(cat "$E2E_DIR/stty.before") -> $(cat "$E2E_DIR/stty.after")"
  e2e_wait_for "[ended with status $status]"
  [ "$(e2e_pane '#{alternate_on}')" = 0 ] || e2e_fail "still on the alternate screen"
  [ "$(e2e_pane '#{cursor_flag}')" = 1 ] || e2e_fail "cursor left hidden"
}

# e2e_leave_after_intro KEY: KEY leaves the intro screen; the program then
# ends, or goes on to the menu bar, which Esc and a confirming Esc leave.
# Either way it must end with status 0 and the terminal restored.
e2e_leave_after_intro() {
  e2e_send "$1"
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ ! -f "$E2E_DIR/status" ]; do
    if e2e_screen | grep -qF "Records"; then
      e2e_send Escape
      e2e_wait_for "Press ESCape To Confirm Exit"
      e2e_send Escape
      break
    fi
    ((SECONDS > deadline)) && e2e_fail "neither an end nor the menu bar after the intro"
    sleep 0.05
  done
  e2e_expect_exit 0 30
}

# e2e_start_at_menu COMMAND...: the program from its intro screen, past a
# key, to the menu bar.
e2e_start_at_menu() {
  e2e_start 25 80 "$@"
  e2e_wait_for "Press Any Key to Continue"
  e2e_send Enter
  e2e_wait_for "Add A Record"
}

# e2e_leave_menu: Esc at the menu bar and Esc again at the exit box; the run
# must end with status 0 and the terminal restored.
e2e_leave_menu() {
  e2e_send Escape
  e2e_wait_for "Press ESCape To Confirm Exit"
  e2e_send Escape
  e2e_expect_exit 0
}
