#!/bin/sh
# Records three single frames into the file named by the first argument, with gdbus.
# Each gdbus call is a connection of its own, so the recorder is asked for "held until
# Release" (true) and let go at the end.
set -e
out=${1:-$HOME/clip.avi}
app=$(gdbus call --session --dest org.zentrel.Zenli2 --object-path /Factory \
      --method org.zentrel.Zenli2.Factory.CreateInstance true | sed "s/^('\(.*\)',)$/\1/")
call() { gdbus call --session --dest "$app" --object-path /Application "$@" >/dev/null; }
state() {
  gdbus call --session --dest "$app" --object-path /Application \
      --method org.zentrel.Zenli2.Application.GetRecordState
}
set_property() {
  call --method org.freedesktop.DBus.Properties.Set org.zentrel.Zenli2.Application "$1" "$2"
}
set_property FileName "<'$out'>"
set_property IncrementFileName '<false>'
set_property RecordSound '<false>'
set_property Width '<int16 320>'
set_property Height '<int16 240>'
call --method org.zentrel.Zenli2.Application.PauseRec    # from idle: starts paused
until [ "$(state)" = "(int16 2,)" ]; do sleep 0.1; done
for frame in 1 2 3; do call --method org.zentrel.Zenli2.Application.CaptureSingleFrame; done
call --method org.zentrel.Zenli2.Application.StopRec
call --method org.zentrel.Zenli2.Lifetime.Release
echo "recorded $out"
