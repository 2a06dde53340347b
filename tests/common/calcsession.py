#!/usr/bin/python3
# One LibreOffice Calc for a whole test program (libreoffice.h starts it at
# its first use): a headless soffice with a profile of its own, driven over
# UNO, that opens and saves file after file as asked on standard input, so
# that a test pays for Calc's start once, not once a file.
#
#   calcsession.py PROFILE_DIR
#
# Prints "ready" once Calc answers. Then reads requests, one a line, their
# fields separated by tabs, and answers each with one line, "done" or
# "failed: WHY":
#   convert INPUT OUTDIR FILTER INFILTER
#       opens INPUT (with INFILTER, "NAME:OPTIONS" as soffice --infilter
#       takes it, where that is not empty) and saves it into OUTDIR, named
#       after INPUT, with FILTER as soffice --convert-to takes it: "ods",
#       "xlsx" or "csv:NAME:OPTIONS" (a CSV file of a chosen sheet is named
#       after the sheet too, "typed-Aliases.csv", as Calc names it);
#   protect INPUT ODS XLSX PASSWORD
#       opens INPUT and saves it password-protected as the .ods ODS and the
#       .xlsx XLSX (soffice --convert-to takes no password).
# Calc is shut down once standard input ends, as it does when the test
# ends in any way, and killed when it does not go within a minute.
import os
import signal
import subprocess
import sys
import time

import uno
from com.sun.star.beans import NamedValue, PropertyValue

# The filter that soffice --convert-to picks for a spreadsheet of each
# extension.
EXPORT_FILTERS = {"ods": "calc8", "xlsx": "Calc MS Excel 2007 XML"}


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def start_office(profile):
    # A session of its own, so that the wrapper scripts and soffice.bin go
    # together (stop_office).
    pipe = "rostrel-calc-%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
         "-env:UserInstallation=" + url(profile), "--accept=pipe,name=%s;urp;" % pipe],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    return office, pipe


def connect(office, pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 120
    while True:
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        except Exception:
            if time.monotonic() > deadline or office.poll() is not None:
                raise RuntimeError("LibreOffice did not start")
            time.sleep(0.05)


def stop_office(office, desktop):
    # Asked to terminate, Calc ends within a minute; one still starting is
    # not asked.
    if desktop is not None:
        try:
            desktop.terminate()
            office.wait(timeout=60)
        except Exception:
            pass  # gone while answering, or hung
    try:
        os.killpg(office.pid, signal.SIGKILL)
    except OSError:
        pass  # gone, as it should be
    office.wait()


def load(desktop, path, infilter=""):
    arguments = [prop("Hidden", True)]
    if infilter:
        name, _, options = infilter.partition(":")
        arguments += [prop("FilterName", name), prop("FilterOptions", options)]
    document = desktop.loadComponentFromURL(url(path), "_blank", 0, tuple(arguments))
    if document is None:
        raise RuntimeError("Calc did not open " + path)
    return document


def convert(desktop, source, outdir, export, infilter):
    extension, _, chosen = export.partition(":")
    if chosen:
        name, _, options = chosen.partition(":")
        arguments = (prop("FilterName", name), prop("FilterOptions", options))
    elif extension in EXPORT_FILTERS:
        arguments = (prop("FilterName", EXPORT_FILTERS[extension]),)
    else:
        raise RuntimeError("no filter for " + export)
    target = os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + "." + extension)
    document = load(desktop, source, infilter)
    try:
        document.storeToURL(url(target), arguments)
    finally:
        document.close(True)


def protect(desktop, source, ods, xlsx, password):
    # An OpenDocument file takes the password as it is; an Office Open XML
    # one, as the key of its encrypted package (OOXPassword, with the
    # standard AES encryption).
    key = NamedValue()
    key.Name = "OOXPassword"
    key.Value = password
    kind = NamedValue()
    kind.Name = "CryptoType"
    kind.Value = "Standard"
    saves = ((ods, "calc8", prop("Password", password)),
             (xlsx, "Calc MS Excel 2007 XML",
              prop("EncryptionData", uno.Any("[]com.sun.star.beans.NamedValue", (key, kind)))))
    document = load(desktop, source)
    try:
        for target, filter_name, secret in saves:
            uno.invoke(document, "storeToURL", (url(target), (prop("FilterName", filter_name), secret)))
    finally:
        document.close(True)


def stop_now(*_):
    raise SystemExit(1)


def main():
    # The test that started it ends (prctl's death signal, or ctest's):
    # Calc goes too, even while it starts.
    signal.signal(signal.SIGTERM, stop_now)
    office, pipe = start_office(sys.argv[1])
    desktop = None
    try:
        desktop = connect(office, pipe)
        print("ready", flush=True)
        for line in sys.stdin:
            request = line.rstrip("\n").split("\t")
            try:
                if request[0] == "convert" and len(request) == 5:
                    convert(desktop, *request[1:])
                elif request[0] == "protect" and len(request) == 5:
                    protect(desktop, *request[1:])
                else:
                    raise RuntimeError("no such request: " + line.strip())
                answer = "done"
            except Exception as error:
                answer = "failed: %s" % error
            print(answer, flush=True)
    finally:
        stop_office(office, desktop)


main()
