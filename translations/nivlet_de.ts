<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Guide</name>
    <message>
        <source>Computer</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Through /dev/uinput, as this desktop offers no way of its own.</source>
        <translation>Über /dev/uinput, da diese Arbeitsumgebung keinen eigenen Weg bietet.</translation>
    </message>
    <message>
        <source>Only through Xwayland, which reaches X applications alone: give Nivlet /dev/uinput for every window.</source>
        <translation>Nur über Xwayland, das allein X-Anwendungen erreicht: Geben Sie Nivlet Zugriff auf /dev/uinput, damit es alle Fenster erreicht.</translation>
    </message>
    <message>
        <source>This desktop offers no way in: give Nivlet /dev/uinput.</source>
        <translation>Diese Arbeitsumgebung bietet keinen eigenen Weg: Geben Sie Nivlet Zugriff auf /dev/uinput.</translation>
    </message>
    <message>
        <source>Through the compositor’s own virtual pointer and keyboard: nothing to allow.</source>
        <translation>Über den virtuellen Zeiger und die virtuelle Tastatur des Compositors: Sie müssen nichts erlauben.</translation>
    </message>
    <message>
        <source>Through KDE’s fake input, which KDE gives the program of Nivlet’s desktop entry: nothing to allow.</source>
        <translation>Über KDEs Fake Input, das KDE dem Programm aus Nivlets Desktop-Eintrag gewährt: Sie müssen nichts erlauben.</translation>
    </message>
    <message>
        <source>Through the desktop’s remote control portal. GNOME asks when Nivlet starts: switch on “Allow remote interaction”, then press Share.</source>
        <translation>Über das Fernsteuerungsportal der Arbeitsumgebung. GNOME fragt beim Start von Nivlet: Schalten Sie „Entfernte Interaktion erlauben“ ein und drücken Sie dann „Freigeben“.</translation>
    </message>
    <message>
        <source>Through the desktop’s remote control portal: allow it when the desktop asks.</source>
        <translation>Über das Fernsteuerungsportal der Arbeitsumgebung: Erlauben Sie es, wenn die Arbeitsumgebung fragt.</translation>
    </message>
</context>
<context>
    <name>GuideWindow</name>
    <message>
        <source>Allowed</source>
        <translation>Erlaubt</translation>
    </message>
    <message>
        <source>Set up Nivlet</source>
        <translation>Nivlet einrichten</translation>
    </message>
    <message>
        <source>Three steps and your iPhone becomes this computer’s remote.</source>
        <translation>Drei Schritte, und Ihr iPhone wird zur Fernbedienung dieses Computers.</translation>
    </message>
    <message>
        <source>Allow Nivlet to control this computer</source>
        <translation>Nivlet die Steuerung dieses Computers erlauben</translation>
    </message>
    <message>
        <source>Input control</source>
        <translation>Eingabesteuerung</translation>
    </message>
    <message>
        <source>Bluetooth</source>
        <translation>Bluetooth</translation>
    </message>
    <message>
        <source>Get Nivlet on your iPhone</source>
        <translation>Nivlet auf Ihr iPhone laden</translation>
    </message>
    <message>
        <source>Open Nivlet on your iPhone and tap Pair</source>
        <translation>Öffnen Sie Nivlet auf Ihrem iPhone und tippen Sie auf „Koppeln“</translation>
    </message>
    <message>
        <source>This computer appears as “%1”. No code to type.</source>
        <translation>Dieser Computer erscheint als „%1“. Sie müssen keinen Code eingeben.</translation>
    </message>
    <message>
        <source>Waiting for your iPhone…</source>
        <translation>Warten auf Ihr iPhone …</translation>
    </message>
    <message>
        <source>Nivlet lives in the system tray</source>
        <translation>Nivlet finden Sie im Systembereich</translation>
    </message>
    <message>
        <source>Nivlet lives at the top of the screen</source>
        <translation>Nivlet finden Sie am oberen Bildschirmrand</translation>
    </message>
    <message>
        <source>Nivlet runs in the background</source>
        <translation>Nivlet läuft im Hintergrund</translation>
    </message>
    <message>
        <source>It has no window or taskbar entry. Click its icon in the system tray to open it.</source>
        <translation>Nivlet hat kein Fenster und keinen Eintrag in der Taskleiste. Klicken Sie auf sein Symbol im Systembereich, um es zu öffnen.</translation>
    </message>
    <message>
        <source>It has no window or taskbar entry. Move the pointer onto the notch at the top of the screen to open it.</source>
        <translation>Nivlet hat kein Fenster und keinen Eintrag in der Taskleiste. Bewegen Sie den Zeiger auf die Notch am oberen Bildschirmrand, um es zu öffnen.</translation>
    </message>
    <message>
        <source>It has no window or taskbar entry. Move the pointer onto the small black panel at the top of the screen to open it.</source>
        <translation>Nivlet hat kein Fenster und keinen Eintrag in der Taskleiste. Bewegen Sie den Zeiger auf die kleine schwarze Leiste am oberen Bildschirmrand, um es zu öffnen.</translation>
    </message>
    <message>
        <source>This desktop shows no tray icons, and no panel can show here. Open Nivlet again from your applications to bring back this guide; Ctrl+, opens its settings.</source>
        <translation>Diese Arbeitsumgebung zeigt keine Symbole im Systembereich, und eine Leiste kann hier nicht erscheinen. Öffnen Sie Nivlet erneut aus Ihren Anwendungen, um diesen Einrichtungsassistenten zurückzuholen; Strg+, öffnet die Einstellungen.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Scan this code with your iPhone&apos;s camera. The Apple Watch app installs along with it.</source>
        <translation>Scannen Sie diesen Code mit der Kamera Ihres iPhones. Die App für die Apple Watch wird dabei mitinstalliert.</translation>
    </message>
    <message>
        <source>Click its icon in the system tray to open its dashboard. On this desktop the dashboard is a window of its own, placed by the desktop; Escape or its close button closes it.</source>
        <translation>Klicken Sie auf sein Symbol im Systembereich, um sein Dashboard zu öffnen. Auf diesem Desktop ist das Dashboard ein eigenes Fenster, das der Desktop platziert; Esc oder die Schließen-Schaltfläche schließt es.</translation>
    </message>
</context>
<context>
    <name>HeaderRow</name>
    <message>
        <source>Keep open</source>
        <translation>Geöffnet lassen</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>Aktualisierung verfügbar</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>In an X11 session Nivlet needs nothing. In a Wayland session, or without a display, it posts input through /dev/uinput, which your user must be allowed to write. The Nivlet package installs a rule for that; these commands apply it at once, without a restart. From a source build, first copy packaging/70-nivlet.rules to /etc/udev/rules.d/.</source>
        <translation>In einer X11-Sitzung braucht Nivlet nichts. In einer Wayland-Sitzung oder ohne Bildschirm gibt es Eingaben über /dev/uinput weiter, auf das Ihr Benutzerkonto schreiben dürfen muss. Das Nivlet-Paket installiert dafür eine Regel; diese Befehle wenden sie sofort an, ohne Neustart. Bei einem Build aus den Quellen kopieren Sie zuerst packaging/70-nivlet.rules nach /etc/udev/rules.d/.</translation>
    </message>
    <message>
        <source>Switch Bluetooth on</source>
        <translation>Bluetooth einschalten</translation>
    </message>
    <message>
        <source>Start the Bluetooth service</source>
        <translation>Den Bluetooth-Dienst starten</translation>
    </message>
    <message>
        <source>Make the pointer bigger</source>
        <translation>Den Zeiger vergrößern</translation>
    </message>
    <message>
        <source>Nivlet knows no settings tool on this desktop. On GNOME and desktops like it, the first command sets the size at once; elsewhere, the second adds it to ~/.Xresources, and it applies from the next login.</source>
        <translation>Nivlet kennt für diese Arbeitsumgebung kein Einstellungsprogramm. Unter GNOME und ähnlichen Arbeitsumgebungen setzt der erste Befehl die Größe sofort; anderswo trägt der zweite sie in ~/.Xresources ein, und sie gilt ab der nächsten Anmeldung.</translation>
    </message>
    <message>
        <source>Open Bluetooth Settings</source>
        <extracomment>Button</extracomment>
        <translation>Bluetooth-Einstellungen öffnen</translation>
    </message>
    <message>
        <source>Lets your iPhone and Apple Watch connect.</source>
        <translation>Damit können sich Ihr iPhone und Ihre Apple Watch verbinden.</translation>
    </message>
    <message>
        <source>Bluetooth is switched off. Switch it on to let your iPhone and Apple Watch connect; Wi-Fi works without it.</source>
        <translation>Bluetooth ist ausgeschaltet. Schalten Sie es ein, damit sich Ihr iPhone und Ihre Apple Watch verbinden können; WLAN funktioniert auch ohne.</translation>
    </message>
    <message>
        <source>How to Switch It On</source>
        <extracomment>Button</extracomment>
        <translation>So schalten Sie es ein</translation>
    </message>
    <message>
        <source>This computer has no Bluetooth adapter. Your iPhone and Apple Watch can still connect over Wi-Fi.</source>
        <translation>Dieser Computer hat keinen Bluetooth-Adapter. Ihr iPhone und Ihre Apple Watch können sich trotzdem über WLAN verbinden.</translation>
    </message>
    <message>
        <source>The Bluetooth service is not running. Your iPhone and Apple Watch can still connect over Wi-Fi.</source>
        <translation>Der Bluetooth-Dienst läuft nicht. Ihr iPhone und Ihre Apple Watch können sich trotzdem über WLAN verbinden.</translation>
    </message>
    <message>
        <source>How to Start It</source>
        <extracomment>Button</extracomment>
        <translation>So starten Sie ihn</translation>
    </message>
    <message>
        <source>Allow input control</source>
        <translation>Eingabesteuerung erlauben</translation>
    </message>
    <message>
        <source>Bluetooth is switched off. These commands switch it on; the first lifts a block that airplane mode or a switch may have set. Your iPhone and Apple Watch can still connect over Wi-Fi.</source>
        <translation>Bluetooth ist ausgeschaltet. Diese Befehle schalten es ein; der erste hebt eine Sperre auf, die der Flugmodus oder ein Schalter gesetzt haben kann. Ihr iPhone und Ihre Apple Watch können sich trotzdem über WLAN verbinden.</translation>
    </message>
    <message>
        <source>The Bluetooth service (BlueZ) is not running, or not installed. These commands install it where it is missing and start it now and at every boot. Your iPhone and Apple Watch can still connect over Wi-Fi.</source>
        <translation>Der Bluetooth-Dienst (BlueZ) läuft nicht oder ist nicht installiert. Diese Befehle installieren ihn, wo er fehlt, und starten ihn jetzt und bei jedem Systemstart. Ihr iPhone und Ihre Apple Watch können sich trotzdem über WLAN verbinden.</translation>
    </message>
    <message>
        <source>Open the page in a browser</source>
        <translation>Die Seite in einem Browser öffnen</translation>
    </message>
    <message>
        <source>Nivlet couldn’t start a web browser on this computer. Open this address in one, here or on your phone.</source>
        <translation>Nivlet konnte auf diesem Computer keinen Webbrowser starten. Öffnen Sie diese Adresse in einem Browser, hier oder auf Ihrem Telefon.</translation>
    </message>
</context>
<context>
    <name>HelpSheet</name>
    <message>
        <source>More about this</source>
        <translation>Mehr dazu</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Kopiert</translation>
    </message>
    <message>
        <source>Copy Commands</source>
        <translation>Befehle kopieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Copy Address</source>
        <translation>Adresse kopieren</translation>
    </message>
</context>
<context>
    <name>Nivlet</name>
    <message>
        <source>Setup Guide…</source>
        <extracomment>Menu item</extracomment>
        <translation>Einrichtungsassistent …</translation>
    </message>
    <message>
        <source>Settings…</source>
        <extracomment>Menu item</extracomment>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Pause</source>
        <extracomment>Menu item</extracomment>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <extracomment>Menu item</extracomment>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Quit Nivlet</source>
        <extracomment>Menu item</extracomment>
        <translation>Nivlet beenden</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <extracomment>Menu item</extracomment>
        <translation>Nach Aktualisierungen suchen …</translation>
    </message>
</context>
<context>
    <name>PauseButton</name>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
</context>
<context>
    <name>RemotePicker</name>
    <message>
        <source>Watch</source>
        <translation>Watch</translation>
    </message>
    <message>
        <source>iPhone</source>
        <translation>iPhone</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Unavailable here</source>
        <translation>Hier nicht verfügbar</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>On, </source>
        <translation>Ein, </translation>
    </message>
    <message>
        <source>Last tried at %1.</source>
        <translation>Zuletzt versucht um %1.</translation>
    </message>
    <message>
        <source>Checked at %1.</source>
        <translation>Geprüft um %1.</translation>
    </message>
    <message>
        <source>A Wayland session does not let applications draw over every window or hide the pointer. Log in to an X11 session to use it.</source>
        <translation>Eine Wayland-Sitzung lässt Anwendungen nicht über alle Fenster zeichnen oder den Zeiger ausblenden. Melden Sie sich in einer X11-Sitzung an, um ihn zu nutzen.</translation>
    </message>
    <message>
        <source>It needs an X11 display, and Nivlet has none.</source>
        <translation>Er braucht einen X11-Bildschirm, und Nivlet hat keinen.</translation>
    </message>
    <message>
        <source>It needs a compositing manager, and none is running. Turn on your desktop’s compositing, or start one such as picom or xcompmgr.</source>
        <translation>Er braucht einen Compositing-Manager, und keiner läuft. Schalten Sie das Compositing Ihrer Arbeitsumgebung ein oder starten Sie einen, etwa picom oder xcompmgr.</translation>
    </message>
    <message>
        <source>This copy cannot replace itself: it is not a self-contained copy.</source>
        <translation>Diese Kopie kann sich nicht selbst ersetzen: Sie ist keine eigenständige Kopie.</translation>
    </message>
    <message>
        <source>Your package manager installed this copy and keeps it up to date.</source>
        <translation>Ihre Paketverwaltung hat diese Kopie installiert und hält sie aktuell.</translation>
    </message>
    <message>
        <source>This copy cannot replace itself: its folder is not writable.</source>
        <translation>Diese Kopie kann sich nicht selbst ersetzen: Ihr Ordner ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>Check Now</source>
        <extracomment>Button</extracomment>
        <translation>Jetzt prüfen</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft …</translation>
    </message>
    <message>
        <source>Nivlet is up to date.</source>
        <translation>Nivlet ist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates.</source>
        <translation>Es konnte nicht nach Aktualisierungen gesucht werden.</translation>
    </message>
    <message>
        <source>Version %1 is available.</source>
        <translation>Version %1 ist verfügbar.</translation>
    </message>
    <message>
        <source>Install and Restart</source>
        <extracomment>Button</extracomment>
        <translation>Installieren und neu starten</translation>
    </message>
    <message>
        <source>Download</source>
        <extracomment>Button</extracomment>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Downloading version %1…</source>
        <translation>Version %1 wird heruntergeladen …</translation>
    </message>
    <message>
        <source>Version %1 is ready.</source>
        <translation>Version %1 ist bereit.</translation>
    </message>
    <message>
        <source>It installs once no remote is connected.</source>
        <translation>Sie wird installiert, sobald keine Fernbedienung verbunden ist.</translation>
    </message>
    <message>
        <source>Couldn&apos;t install the update.</source>
        <translation>Die Aktualisierung konnte nicht installiert werden.</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Nivlet Settings</source>
        <translation>Nivlet-Einstellungen</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Erlaubt</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Open at login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>Show in</source>
        <translation>Anzeigen in</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>Notch</translation>
    </message>
    <message>
        <source>Keep panel open</source>
        <translation>Leiste geöffnet lassen</translation>
    </message>
    <message>
        <source>Top panel</source>
        <translation>Obere Leiste</translation>
    </message>
    <message>
        <source>A Wayland session without Xwayland gives it no place on the screen, so Nivlet shows in the system tray.</source>
        <translation>Eine Wayland-Sitzung ohne Xwayland gibt ihr keinen Platz auf dem Bildschirm, daher erscheint Nivlet im Systembereich.</translation>
    </message>
    <message>
        <source>Unavailable here</source>
        <translation>Hier nicht verfügbar</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Tempo</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
    </message>
    <message>
        <source>Input control</source>
        <translation>Eingabesteuerung</translation>
    </message>
    <message>
        <source>Lets Nivlet move the pointer and type.</source>
        <translation>Damit kann Nivlet den Zeiger bewegen und tippen.</translation>
    </message>
    <message>
        <source>How to Allow It</source>
        <translation>So erlauben Sie es</translation>
    </message>
    <message>
        <source>Bluetooth</source>
        <translation>Bluetooth</translation>
    </message>
    <message>
        <source>Big pointer</source>
        <translation>Großer Zeiger</translation>
    </message>
    <message>
        <source>Bigger pointer for the TV</source>
        <translation>Größerer Zeiger für den Fernseher</translation>
    </message>
    <message>
        <source>Set its size and look on your phone: Settings › Pointer on the computer.</source>
        <translation>Größe und Aussehen stellen Sie auf Ihrem Telefon ein: Einstellungen › Zeiger am Computer.</translation>
    </message>
    <message>
        <source>To make this computer’s own pointer bigger, change it in your desktop’s settings.</source>
        <translation>Um den eigenen Zeiger dieses Computers zu vergrößern, ändern Sie ihn in den Einstellungen Ihrer Arbeitsumgebung.</translation>
    </message>
    <message>
        <source>Pointer Size…</source>
        <translation>Zeigergröße …</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Aktualisierungen</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Update automatically</source>
        <translation>Automatisch aktualisieren</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Terms of Use</source>
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Datenschutzerklärung</translation>
    </message>
    <message>
        <source>How to connect</source>
        <translation>So verbinden Sie sich</translation>
    </message>
    <message>
        <source>Quit Nivlet</source>
        <translation>Nivlet beenden</translation>
    </message>
    <message>
        <source>System Tray</source>
        <translation>Systembereich</translation>
    </message>
</context>
<context>
    <name>SpeedControl</name>
    <message>
        <source>Speed</source>
        <translation>Tempo</translation>
    </message>
</context>
<context>
    <name>StatsBox</name>
    <message>
        <source>Battery</source>
        <translation>Akku</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>Versatz</translation>
    </message>
</context>
<context>
    <name>StatusColumn</name>
    <message>
        <source>No remote connected</source>
        <translation>Keine Fernbedienung verbunden</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Open Nivlet on your iPhone or Apple Watch</source>
        <translation>Öffnen Sie Nivlet auf Ihrem iPhone oder Ihrer Apple Watch</translation>
    </message>
    <message>
        <source>How to connect</source>
        <translation>So verbinden Sie sich</translation>
    </message>
    <message>
        <source>How to Allow It</source>
        <translation>So erlauben Sie es</translation>
    </message>
    <message>
        <source>Input control is off</source>
        <translation>Eingabesteuerung ist aus</translation>
    </message>
</context>
<context>
    <name>ToastRow</name>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Centered</source>
        <translation>Zentriert</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Resumed</source>
        <translation>Fortgesetzt</translation>
    </message>
</context>
<context>
    <name>nivlet::GuideModel</name>
    <message>
        <source>Lets Nivlet move the pointer and type.</source>
        <translation>Damit kann Nivlet den Zeiger bewegen und tippen.</translation>
    </message>
    <message>
        <source>Ask Again</source>
        <extracomment>Button</extracomment>
        <translation>Erneut fragen</translation>
    </message>
    <message>
        <source>How to Allow It</source>
        <extracomment>Button</extracomment>
        <translation>So erlauben Sie es</translation>
    </message>
</context>
</TS>
