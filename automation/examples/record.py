#!/usr/bin/env python3
"""Records a second of the screen, then three single frames while paused, into the file named
by the first argument. The recorder is held by this script's bus connection: when the script
ends, the recorder it asked for ends too."""
import sys
import time

import dbus

out = sys.argv[1] if len(sys.argv) > 1 else "clip.avi"
APP = "org.zentrel.Zenli2.Application"

bus = dbus.SessionBus()
factory = bus.get_object("org.zentrel.Zenli2", "/Factory")
name = factory.CreateInstance(False, dbus_interface="org.zentrel.Zenli2.Factory")
recorder = bus.get_object(name, "/Application")
zentrel = dbus.Interface(recorder, APP)
settings = dbus.Interface(recorder, "org.freedesktop.DBus.Properties")

settings.Set(APP, "FileName", out)
settings.Set(APP, "IncrementFileName", False)
settings.Set(APP, "RecordSound", False)
settings.Set(APP, "FrameRate", 10.0)
settings.Set(APP, "Width", dbus.Int16(320))  # short properties take Int16
settings.Set(APP, "Height", dbus.Int16(240))


def wait_for(state):
    while zentrel.GetRecordState() != state:
        time.sleep(0.05)


zentrel.StartRec()  # the start runs after the call: poll the state
wait_for(1)
time.sleep(1)
print("paused:", zentrel.PauseRec())  # 2
for _ in range(3):
    zentrel.CaptureSingleFrame()
print("resumed:", zentrel.PauseRec())  # 1
zentrel.StopRec()
print("recorded", out)
