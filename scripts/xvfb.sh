#!/usr/bin/env bash
# Sourced: starts Xvfb with Mesa's software OpenGL when there is no display.
# Sets DISPLAY and VP_XVFB_PID; the caller kills VP_XVFB_PID when done.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # The server picks a free display itself and writes its number once it takes clients, so
  # runs started at the same moment never share one.
  vp_xvfb_number=$(mktemp)
  vp_xvfb_log=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp +extension GLX 3>"$vp_xvfb_number" >"$vp_xvfb_log" 2>&1 &
  VP_XVFB_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$vp_xvfb_number" ] && break
    kill -0 "$VP_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  vp_xvfb_display=$(tr -dc '0-9' <"$vp_xvfb_number")
  if [ -n "$vp_xvfb_display" ] && kill -0 "$VP_XVFB_PID" 2>/dev/null; then
    export DISPLAY=":$vp_xvfb_display"
  else
    echo "Xvfb did not start:" >&2
    cat "$vp_xvfb_log" >&2
    kill "$VP_XVFB_PID" 2>/dev/null
    unset VP_XVFB_PID
  fi
  # The server keeps writing to its log unseen: nothing is left in the temporary folder.
  rm -f "$vp_xvfb_number" "$vp_xvfb_log"
  unset vp_xvfb_number vp_xvfb_log vp_xvfb_display
fi
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
