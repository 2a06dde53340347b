#!/usr/bin/python3
# Saves a spreadsheet password-protected, as .ods and as .xlsx, through a
# headless LibreOffice driven over UNO (the command line's --convert-to
# takes no password):
#   save_with_password.py PROFILE_DIR INPUT OUT.ods OUT.xlsx PASSWORD
# Exits 0 once both files are saved, non-zero with a message otherwise.
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import NamedValue, PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    profile, source, ods, xlsx, password = sys.argv[1:6]
    pipe = "rostrel%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
         "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.abspath(profile)),
         "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        context = None
        deadline = time.monotonic() + 120
        while context is None:
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:
                if time.monotonic() > deadline or office.poll() is not None:
                    sys.exit("LibreOffice did not start")
                time.sleep(0.2)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), "_blank", 0,
                                                (prop("Hidden", True),))
        # An OpenDocument file takes the password as it is; an Office Open
        # XML one, as the key of its encrypted package (OOXPassword, with the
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
        for target, filter_name, secret in saves:
            uno.invoke(document, "storeToURL",
                       (uno.systemPathToFileUrl(os.path.abspath(target)), (prop("FilterName", filter_name), secret)))
        document.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass  # the office went away while answering
        office.wait(timeout=60)
    finally:
        if office.poll() is None:
            office.kill()
            office.wait()


main()
