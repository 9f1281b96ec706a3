<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ca" sourcelanguage="en">
<context>
    <name>AppIdentity</name>
    <message>
        <source>&gt;&gt; %1 Configuration &gt;&gt;</source>
        <translation>&gt;&gt; Configuració de %1 &gt;&gt;</translation>
    </message>
</context>
<context>
    <name>DeskLanguage</name>
    <message>
        <source>The desk will show the language chosen from its next start.</source>
        <translation>L&apos;idioma triat s&apos;aplicarà la propera vegada que obriu l&apos;aplicació.</translation>
    </message>
</context>
<context>
    <name>NewVersionRules</name>
    <message>
        <source>Version %s is available for &quot;%s&quot;.<byte value="xd"/>
Do you want to upgrade to the new version?</source>
        <translation>Hi ha disponible la versió %s per a «%s».<byte value="xd"/>
Voleu actualitzar a la versió nova?</translation>
    </message>
    <message>
        <source>%1 (%2) -&gt; New Version: %3</source>
        <translation>%1 (%2) -&gt; Versió nova: %3</translation>
    </message>
</context>
<context>
    <name>OnSite</name>
    <message>
        <source>%1 d %2 h</source>
        <translation>%1 d %2 h</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>The visit of %1 starts at %2: it cannot be checked out before it starts.</source>
        <translation>La visita de %1 comença el %2: no se&apos;n pot registrar la sortida abans que comenci.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be released: %2
The visit was not checked out.</source>
        <translation>No s&apos;ha pogut alliberar la targeta de visita %1: %2
No s&apos;ha registrat la sortida de la visita.</translation>
    </message>
    <message>
        <source>The visit to check out is incomplete.</source>
        <translation>La visita de la qual s&apos;ha de registrar la sortida és incompleta.</translation>
    </message>
    <message>
        <source>Check out %1 now?</source>
        <translation>Voleu registrar ara la sortida de %1?</translation>
    </message>
    <message>
        <source>Check out %1 (%2) now?</source>
        <translation>Voleu registrar ara la sortida de %1 (%2)?</translation>
    </message>
    <message>
        <source>Visit card %1 will be released.</source>
        <translation>S&apos;alliberarà la targeta de visita %1.</translation>
    </message>
    <message>
        <source>The visit of %1 is no longer on the visit service (another desk deleted it or moved it to other days). Reload the visits.</source>
        <translation>La visita de %1 ja no és al servei de visites (una altra recepció l&apos;ha suprimida o l&apos;ha passada a uns altres dies). Torneu a carregar les visites.</translation>
    </message>
    <message>
        <source>The visit of %1 ended at %2 and holds no card: there is nothing to check out.</source>
        <translation>La visita de %1 va acabar el %2 i no té cap targeta: no hi ha cap sortida per registrar.</translation>
    </message>
    <message>
        <source>The visit of %1 ended at %2 and its card has come back: there is nothing to check out.</source>
        <translation>La visita de %1 va acabar el %2 i la seva targeta ja s&apos;ha retornat: no hi ha cap sortida per registrar.</translation>
    </message>
    <message>
        <source>This visit has no visitor and no card: there is nobody to check out.</source>
        <translation>Aquesta visita no té visitant ni targeta: no hi ha ningú de qui registrar la sortida.</translation>
    </message>
</context>
<context>
    <name>TDM_apiVisitorDesk</name>
    <message>
        <source>Visits</source>
        <translation>Visites</translation>
    </message>
    <message>
        <source>Choose the company</source>
        <translation>Tria l&apos;empresa</translation>
    </message>
    <message>
        <source>Choose the visitor by name</source>
        <translation>Tria el visitant pel nom</translation>
    </message>
    <message>
        <source>Choose the visitor by D.N.I.</source>
        <translation>Tria el visitant pel DNI</translation>
    </message>
    <message>
        <source>Choose the person visited</source>
        <translation>Tria la persona visitada</translation>
    </message>
    <message>
        <source>Unbind the visit card</source>
        <translation>Desvincula la targeta de visita</translation>
    </message>
    <message>
        <source>Choose a free visit card</source>
        <translation>Tria una targeta de visita lliure</translation>
    </message>
    <message>
        <source>Time In</source>
        <translation>Hora d&apos;entrada</translation>
    </message>
    <message>
        <source>Time Out</source>
        <translation>Hora de sortida</translation>
    </message>
    <message>
        <source>Add Visit</source>
        <translation>Afegeix una visita</translation>
    </message>
    <message>
        <source>Delete Visit</source>
        <translation>Suprimeix la visita</translation>
    </message>
    <message>
        <source>VISIT</source>
        <translation>VISITA</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Empresa</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>D.N.I.</source>
        <translation>DNI</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripció</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Visit Card</source>
        <translation>Targeta de visita</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Data d&apos;entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Data de sortida</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Desa</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Desfés</translation>
    </message>
    <message>
        <source>Not connected to the Biostar2 server</source>
        <translation>No hi ha connexió amb el servidor Biostar2</translation>
    </message>
    <message>
        <source>The visit being edited has changes that are not saved.
Save them before closing?</source>
        <translation>La visita que s&apos;està editant té canvis sense desar.
Voleu desar-los abans de tancar?</translation>
    </message>
    <message>
        <source>The visit of %1 has changes that are not saved.
Save them before closing?</source>
        <translation>La visita de %1 té canvis sense desar.
Voleu desar-los abans de tancar?</translation>
    </message>
    <message>
        <source>Save the visit (Ctrl+Return or Ctrl+S)</source>
        <translation>Desa la visita (Ctrl+Retorn o Ctrl+S)</translation>
    </message>
    <message>
        <source>Put the visit back as it is saved (Escape)</source>
        <translation>Torna la visita a com està desada (Esc)</translation>
    </message>
    <message>
        <source>The visit ends before it starts: &quot;Date Out&quot; %1 is before &quot;Date In&quot; %2. Correct &quot;Date Out&quot; or its time, then Update.</source>
        <translation>La visita acaba abans de començar: la «Data de sortida» (%1) és anterior a la «Data d&apos;entrada» (%2). Corregiu la «Data de sortida» o la seva hora i després premeu «Desa».</translation>
    </message>
    <message>
        <source>&quot;From&quot; %1 is after the period&apos;s last day %2: choose a &quot;From&quot; on or before it, or empty the last day.</source>
        <translation>«Des de» (%1) és posterior a l&apos;últim dia del període (%2): trieu un «Des de» igual o anterior, o deixeu buit l&apos;últim dia.</translation>
    </message>
    <message>
        <source>The visit was not saved, and it is still being edited. The server answered:</source>
        <translation>La visita no s&apos;ha desat i encara s&apos;està editant. El servidor ha respost:</translation>
    </message>
</context>
<context>
    <name>TFAppBottomPanel</name>
    <message>
        <source>Configuration</source>
        <translation>Configuració</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paràmetres</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Prova</translation>
    </message>
    <message>
        <source>Change user</source>
        <translation>Canvia d&apos;usuari</translation>
    </message>
    <message>
        <source>Visits</source>
        <translation>Visites</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualitza</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>&gt;&gt; Aplicacio &gt;&gt;</source>
        <translation>&gt;&gt; Aplicació &gt;&gt;</translation>
    </message>
    <message>
        <source>Selected Language</source>
        <translation>Idioma seleccionat</translation>
    </message>
    <message>
        <source>Press &quot;right mouse button&quot; to Display the Help List</source>
        <translation>Feu clic amb el botó dret del ratolí per veure la llista d&apos;ajuda</translation>
    </message>
</context>
<context>
    <name>TFAppConfig</name>
    <message>
        <source>Press Enter to store the client identifier</source>
        <translation>Premeu Retorn per desar l&apos;identificador de client</translation>
    </message>
    <message>
        <source>Show or hide the password</source>
        <translation>Mostra o amaga la contrasenya</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION</source>
        <translation>COMUNICACIÓ AMB L&apos;API DE BIOSTAR2</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION - UNAVAILABLE</source>
        <translation>COMUNICACIÓ AMB L&apos;API DE BIOSTAR2 - NO DISPONIBLE</translation>
    </message>
    <message>
        <source>Client Id.:</source>
        <translation>Id. de client:</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>T&amp;A Port</source>
        <translation>Port T&amp;A</translation>
    </message>
    <message>
        <source>User Id.:</source>
        <translation>Id. d&apos;usuari:</translation>
    </message>
    <message>
        <source>&lt;Admin. &apos;Login Id&apos;&gt;</source>
        <translation>&lt;&apos;Login Id&apos; admin.&gt;</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contrasenya:</translation>
    </message>
    <message>
        <source>&lt;Admin. - &apos;Password&apos;&gt;</source>
        <translation>&lt;Contrasenya d&apos;admin.&gt;</translation>
    </message>
    <message>
        <source>Try Biostar2 local API Login </source>
        <translation>Inicia la sessió a Biostar2 </translation>
    </message>
    <message>
        <source>&quot;%1&quot; must be executed as Administrator !</source>
        <translation>«%1» s&apos;ha d&apos;executar com a administrador.</translation>
    </message>
    <message>
        <source>Update check failed: </source>
        <translation>No s&apos;ha pogut comprovar si hi ha actualitzacions: </translation>
    </message>
    <message>
        <source>Logged in to Biostar2, but the password was not stored, so the stored password is unchanged: </source>
        <translation>S&apos;ha iniciat la sessió a Biostar2, però la contrasenya no s&apos;ha desat i la contrasenya desada no ha canviat: </translation>
    </message>
    <message>
        <source>The application service is not configured</source>
        <translation>El servei d&apos;aplicació no està configurat</translation>
    </message>
    <message>
        <source>The login failed: %1</source>
        <translation>No s&apos;ha pogut iniciar la sessió: %1</translation>
    </message>
</context>
<context>
    <name>TFCardHistory</name>
    <message>
        <source>Card history</source>
        <translation>Historial de la targeta</translation>
    </message>
    <message>
        <source>&amp;Card:</source>
        <translation>&amp;Targeta:</translation>
    </message>
    <message>
        <source>user id, as in 905</source>
        <translation>id. d&apos;usuari, p. ex. 905</translation>
    </message>
    <message>
        <source>&amp;From:</source>
        <translation>&amp;Des de:</translation>
    </message>
    <message>
        <source>&amp;to</source>
        <translation>fins &amp;a</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Mostra</translation>
    </message>
    <message>
        <source>Visits that held the card</source>
        <translation>Visites que han tingut la targeta</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Sortida</translation>
    </message>
    <message>
        <source>Visitor</source>
        <translation>Visitant</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Empresa</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Type the card&apos;s user id, as in 905.</source>
        <translation>Escriviu l&apos;identificador d&apos;usuari de la targeta, per exemple 905.</translation>
    </message>
    <message>
        <source>The last day comes before the first.</source>
        <translation>L&apos;últim dia és anterior al primer.</translation>
    </message>
    <message>
        <source>The visits could not be fetched: </source>
        <translation>No s&apos;han pogut obtenir les visites: </translation>
    </message>
    <message numerus="yes">
        <source>Card %1, %2 to %3: %n visit(s).</source>
        <translation>
            <numerusform>Targeta %1, del %2 al %3: %n visita.</numerusform>
            <numerusform>Targeta %1, del %2 al %3: %n visites.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TFInputBoxFields</name>
    <message>
        <source>Ok</source>
        <translation>D&apos;acord</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
</context>
<context>
    <name>TFLlistatVisites</name>
    <message>
        <source>No source of visits</source>
        <translation>No hi ha cap origen de visites</translation>
    </message>
    <message>
        <source>Visit Report</source>
        <translation>Informe de visites</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>De:</translation>
    </message>
    <message>
        <source>to</source>
        <translation>a</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
    <message>
        <source>Do you want to open Excel file?</source>
        <translation>Voleu obrir el fitxer d&apos;Excel?</translation>
    </message>
    <message>
        <source>Fetching the visits of the period…</source>
        <translation>S&apos;estan obtenint les visites del període…</translation>
    </message>
    <message>
        <source>Writing the visits: %1 of %2</source>
        <translation>S&apos;estan escrivint les visites: %1 de %2</translation>
    </message>
    <message>
        <source>Export the period as an Excel workbook (Enter)</source>
        <translation>Exporta el període com a llibre d&apos;Excel (Retorn)</translation>
    </message>
    <message>
        <source>Export the period as a CSV file</source>
        <translation>Exporta el període com a fitxer CSV</translation>
    </message>
    <message>
        <source>Excel workbooks</source>
        <translation>Llibres d&apos;Excel</translation>
    </message>
    <message>
        <source>CSV files</source>
        <translation>Fitxers CSV</translation>
    </message>
    <message>
        <source>No program on this computer opened the workbook. It is saved as %1.</source>
        <translation>Cap programa d&apos;aquest ordinador no ha obert el llibre. S&apos;ha desat com a %1.</translation>
    </message>
    <message>
        <source>The visit report is saved as %1.</source>
        <translation>L&apos;informe de visites s&apos;ha desat com a %1.</translation>
    </message>
    <message>
        <source>&quot;From&quot; %1 is after &quot;to&quot; %2: choose a &quot;From&quot; on or before &quot;to&quot;.</source>
        <translation>«Des de» (%1) és posterior a «fins a» (%2): trieu un «Des de» igual o anterior a «fins a».</translation>
    </message>
    <message>
        <source>Card…</source>
        <translation>Targeta…</translation>
    </message>
    <message>
        <source>Who had a visit card in the period</source>
        <translation>Qui ha tingut una targeta de visita en el període</translation>
    </message>
    <message>
        <source>Card history</source>
        <translation>Historial de la targeta</translation>
    </message>
</context>
<context>
    <name>TFMain</name>
    <message>
        <source>Empty</source>
        <translation>Sense data</translation>
    </message>
    <message>
        <source>VISITOR CONFIGURATION</source>
        <translation>CONFIGURACIÓ DE VISITES</translation>
    </message>
    <message>
        <source>User Groups</source>
        <translation>Grups d&apos;usuaris</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>Configuració</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paràmetres</translation>
    </message>
    <message>
        <source>Visits</source>
        <translation>Visites</translation>
    </message>
</context>
<context>
    <name>TFMainVisitsPage</name>
    <message>
        <source>From</source>
        <translation>Des de</translation>
    </message>
    <message>
        <source>Last day of the period; right-click to leave it empty</source>
        <translation>Últim dia del període; feu clic amb el botó dret per deixar-lo buit</translation>
    </message>
    <message>
        <source>Last day of the period</source>
        <translation>Últim dia del període</translation>
    </message>
    <message>
        <source>Empty the last day: the period has no end</source>
        <translation>Deixa buit l&apos;últim dia: el període no té final</translation>
    </message>
    <message>
        <source>Empty the last day</source>
        <translation>Deixa buit l&apos;últim dia</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Afegeix</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Suprimeix</translation>
    </message>
    <message>
        <source>Reload the visits</source>
        <translation>Torna a carregar les visites</translation>
    </message>
    <message>
        <source>Visit Report</source>
        <translation>Informe de visites</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Cerca</translation>
    </message>
    <message>
        <source>Shows only the visits that match as you type (Ctrl+F); Escape clears it</source>
        <translation>Mostra només les visites que coincideixen mentre escriviu (Ctrl+F); Esc l&apos;esborra</translation>
    </message>
    <message>
        <source>name, D.N.I., company, visit to, card</source>
        <translation>nom, DNI, empresa, visita a, targeta</translation>
    </message>
    <message>
        <source>The selected visit ends now and its card is released</source>
        <translation>La visita seleccionada acaba ara i se n&apos;allibera la targeta</translation>
    </message>
    <message>
        <source>Check out</source>
        <translation>Sortida</translation>
    </message>
    <message>
        <source>Print the visitor pass of the selected visit</source>
        <translation>Imprimeix el passi de visitant de la visita seleccionada</translation>
    </message>
    <message>
        <source>Pass</source>
        <translation>Passi</translation>
    </message>
    <message>
        <source>Who is on site now, and the cards not returned (F9)</source>
        <translation>Qui hi ha ara a les instal·lacions, i les targetes no retornades (F9)</translation>
    </message>
    <message>
        <source>On site</source>
        <translation>Presents</translation>
    </message>
</context>
<context>
    <name>TFNewVersion</name>
    <message>
        <source>New version</source>
        <translation>Versió nova</translation>
    </message>
    <message>
        <source>Stopping the service</source>
        <translation>S&apos;està aturant el servei</translation>
    </message>
    <message>
        <source>New Version</source>
        <translation>Versió nova</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
</context>
<context>
    <name>TFOnSite</name>
    <message>
        <source>On site now</source>
        <translation>Presents ara</translation>
    </message>
    <message>
        <source>Visitors on site</source>
        <translation>Visitants presents</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualitza</translation>
    </message>
    <message>
        <source>Fetch the list again (F5)</source>
        <translation>Torna a obtenir la llista (F5)</translation>
    </message>
    <message>
        <source>Check out</source>
        <translation>Registra la sortida</translation>
    </message>
    <message>
        <source>The visit ends now and its card is released (Ctrl+O)</source>
        <translation>La visita acaba ara i se n&apos;allibera la targeta (Ctrl+O)</translation>
    </message>
    <message>
        <source>Print list…</source>
        <translation>Imprimeix la llista…</translation>
    </message>
    <message>
        <source>Print the evacuation list (Ctrl+P)</source>
        <translation>Imprimeix la llista d&apos;evacuació (Ctrl+P)</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Desa com a PDF…</translation>
    </message>
    <message>
        <source>Save the evacuation list as a PDF file</source>
        <translation>Desa la llista d&apos;evacuació com a fitxer PDF</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Tanca</translation>
    </message>
    <message>
        <source>Close this window (Esc)</source>
        <translation>Tanca aquesta finestra (Esc)</translation>
    </message>
    <message>
        <source>Overdue cards are not shown: </source>
        <translation>No es mostren les targetes fora de termini: </translation>
    </message>
    <message>
        <source>The list could not be fetched: </source>
        <translation>No s&apos;ha pogut obtenir la llista: </translation>
    </message>
    <message numerus="yes">
        <source>%n visitor(s) on site</source>
        <translation>
            <numerusform>%n visitant present</numerusform>
            <numerusform>%n visitants presents</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n card(s) overdue</source>
        <translation>
            <numerusform>, %n targeta fora de termini</numerusform>
            <numerusform>, %n targetes fora de termini</numerusform>
        </translation>
    </message>
    <message>
        <source> at %1.</source>
        <translation> a les %1.</translation>
    </message>
    <message>
        <source>Printed %1</source>
        <translation>Imprès el %1</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Empresa</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>Targeta</translation>
    </message>
    <message>
        <source>Since</source>
        <translation>Des de</translation>
    </message>
    <message>
        <source>Print the evacuation list</source>
        <translation>Imprimeix la llista d&apos;evacuació</translation>
    </message>
    <message>
        <source>Save the evacuation list</source>
        <translation>Desa la llista d&apos;evacuació</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>Documents PDF (*.pdf)</translation>
    </message>
    <message>
        <source>The evacuation list was saved to %1</source>
        <translation>La llista d&apos;evacuació s&apos;ha desat a %1</translation>
    </message>
    <message>
        <source>overdue %1</source>
        <translation>fora de termini fa %1</translation>
    </message>
</context>
<context>
    <name>TFPickerDialog</name>
    <message>
        <source>Search text</source>
        <translation>Text de cerca</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Cerca</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Llista</translation>
    </message>
    <message>
        <source>Select Biostar2 User</source>
        <translation>Selecciona un usuari de Biostar2</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>D&apos;acord</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
    <message>
        <source>Choose the current row (Enter in the list, or a double-click)</source>
        <translation>Tria la fila actual (Retorn a la llista, o doble clic)</translation>
    </message>
    <message>
        <source>Close without choosing (Escape)</source>
        <translation>Tanca sense triar (Esc)</translation>
    </message>
</context>
<context>
    <name>TFUserSelect</name>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grup</translation>
    </message>
    <message>
        <source>No connection to the access-control server</source>
        <translation>No hi ha connexió amb el servidor de control d&apos;accés</translation>
    </message>
    <message>
        <source>No application service</source>
        <translation>No hi ha servei d&apos;aplicació</translation>
    </message>
    <message>
        <source>No connection to the access-control server or the visit service</source>
        <translation>No hi ha connexió amb el servidor de control d&apos;accés o amb el servei de visites</translation>
    </message>
</context>
<context>
    <name>TFVisitantSelect</name>
    <message>
        <source>Add Company</source>
        <translation>Afegeix una empresa</translation>
    </message>
    <message>
        <source>Add Duroraz</source>
        <translation>Afegeix Duroraz</translation>
    </message>
    <message>
        <source>Delete Company</source>
        <translation>Suprimeix l&apos;empresa</translation>
    </message>
    <message>
        <source>Delete Duroraz</source>
        <translation>Suprimeix Duroraz</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>D.N.I.</source>
        <translation>DNI</translation>
    </message>
    <message>
        <source>New Company</source>
        <translation>Empresa nova</translation>
    </message>
    <message>
        <source>The company was not added: its &quot;Name&quot; is empty.</source>
        <translation>No s&apos;ha afegit l&apos;empresa: el «Nom» és buit.</translation>
    </message>
    <message>
        <source>The company was not added.</source>
        <translation>No s&apos;ha afegit l&apos;empresa.</translation>
    </message>
    <message>
        <source>A visitor belongs to a company: choose the visit&apos;s &quot;Company&quot; first, then add its visitor.</source>
        <translation>Un visitant pertany a una empresa: trieu primer l&apos;«Empresa» de la visita i després afegiu-hi el visitant.</translation>
    </message>
    <message>
        <source>New visitor name</source>
        <translation>Nom del visitant nou</translation>
    </message>
    <message>
        <source>%1: new visitor name</source>
        <translation>%1: nom del visitant nou</translation>
    </message>
    <message>
        <source>The visitor was not added: their &quot;Name&quot; is empty.</source>
        <translation>No s&apos;ha afegit el visitant: el «Nom» és buit.</translation>
    </message>
    <message>
        <source>The visitor was not added.</source>
        <translation>No s&apos;ha afegit el visitant.</translation>
    </message>
    <message>
        <source>The visit service answered:</source>
        <translation>El servei de visites ha respost:</translation>
    </message>
    <message>
        <source>Delete the company &quot;%1&quot; from the catalogue?</source>
        <translation>Voleu suprimir l&apos;empresa «%1» del catàleg?</translation>
    </message>
    <message>
        <source>Delete the visitor &quot;%1&quot; of &quot;%2&quot; from the catalogue?</source>
        <translation>Voleu suprimir el visitant «%1» de «%2» del catàleg?</translation>
    </message>
    <message>
        <source>Nothing was deleted.</source>
        <translation>No s&apos;ha suprimit res.</translation>
    </message>
</context>
<context>
    <name>TOnSiteModel</name>
    <message>
        <source>Overdue %1</source>
        <translation>Fora de termini fa %1</translation>
    </message>
    <message>
        <source>On site</source>
        <translation>Present</translation>
    </message>
    <message>
        <source>Visitor</source>
        <translation>Visitant</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Empresa</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>Targeta</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Sortida</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Estat</translation>
    </message>
</context>
<context>
    <name>TServicePanel</name>
    <message>
        <source>Upgrade application</source>
        <translation>Actualitza l&apos;aplicació</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Servei</translation>
    </message>
    <message>
        <source>Service state</source>
        <translation>Estat del servei</translation>
    </message>
    <message>
        <source>Service action under way</source>
        <translation>Acció del servei en curs</translation>
    </message>
    <message>
        <source> service</source>
        <translation> servei</translation>
    </message>
</context>
<context>
    <name>TUserGroupsLBI</name>
    <message>
        <source>No connection to the access-control server</source>
        <translation>No hi ha connexió amb el servidor de control d&apos;accés</translation>
    </message>
    <message>
        <source>No application service</source>
        <translation>No hi ha servei d&apos;aplicació</translation>
    </message>
    <message>
        <source>an unknown number of users</source>
        <translation>un nombre desconegut d&apos;usuaris</translation>
    </message>
    <message>
        <source>1 user</source>
        <translation>1 usuari</translation>
    </message>
    <message>
        <source>%1 users</source>
        <translation>%1 usuaris</translation>
    </message>
    <message>
        <source>Make &quot;%1&quot; the visit-card group?
It holds %2. As visit cards, their names and validity will be rewritten.</source>
        <translation>Voleu que «%1» sigui el grup de targetes de visita?
Conté %2. Com a targetes de visita, se&apos;n reescriuran els noms i la validesa.</translation>
    </message>
</context>
<context>
    <name>TVisitDeskExtras</name>
    <message>
        <source>Save the visitor pass</source>
        <translation>Desa el passi de visitant</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>Documents PDF (*.pdf)</translation>
    </message>
    <message>
        <source>The pass was saved to %1</source>
        <translation>El passi s&apos;ha desat a %1</translation>
    </message>
    <message>
        <source>A visit is being edited: save it with Update or put it back with Undo, then check out.</source>
        <translation>S&apos;està editant una visita: deseu-la amb «Desa» o torneu-la enrere amb «Desfés» i després registreu la sortida.</translation>
    </message>
</context>
<context>
    <name>TVisitGridModel</name>
    <message>
        <source>Active visit</source>
        <translation>Visita activa</translation>
    </message>
    <message>
        <source>Over or not active</source>
        <translation>Acabada o no activa</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estat</translation>
    </message>
</context>
<context>
    <name>VisitCardList</name>
    <message>
        <source>The visit-card group holds %1 users that are not visit cards:</source>
        <translation>El grup de targetes de visita conté %1 usuaris que no són targetes de visita:</translation>
    </message>
    <message>
        <source>Make these %1 users visit cards? Their names and access will be replaced.</source>
        <translation>Voleu convertir aquests %1 usuaris en targetes de visita? Se&apos;n substituiran els noms i l&apos;accés.</translation>
    </message>
    <message>
        <source>The visit-card group holds 1 user that is not a visit card:</source>
        <translation>El grup de targetes de visita conté 1 usuari que no és una targeta de visita:</translation>
    </message>
    <message>
        <source>… and %1 more</source>
        <translation>… i %1 més</translation>
    </message>
    <message>
        <source>Make this user a visit card? Its name and access will be replaced.</source>
        <translation>Voleu convertir aquest usuari en una targeta de visita? Se&apos;n substituiran el nom i l&apos;accés.</translation>
    </message>
</context>
<context>
    <name>VisitEditor</name>
    <message>
        <source>Visit card %1 was bound in the same moment to %2, by another desk.
This visit was saved without a card: choose another card for it.</source>
        <translation>Una altra recepció ha vinculat la targeta de visita %1 a %2 en el mateix moment.
Aquesta visita s&apos;ha desat sense targeta: trieu-ne una altra.</translation>
    </message>
    <message>
        <source>The visit was saved, but visit card %1 could not be reset: %2
The card picker resets it the next time it lists the cards.</source>
        <translation>La visita s&apos;ha desat, però no s&apos;ha pogut restablir la targeta de visita %1: %2
El selector de targetes la restablirà la propera vegada que les llisti.</translation>
    </message>
    <message>
        <source>Are you sure to delete visit from<byte value="xd"/>
	%1 (%2)<byte value="xd"/>
	on %3 to %4</source>
        <translation>Segur que voleu suprimir la visita de<byte value="xd"/>
	%1 (%2)<byte value="xd"/>
	del %3 al %4?</translation>
    </message>
    <message>
        <source>Visitors from %1</source>
        <translation>Visitants de %1</translation>
    </message>
    <message>
        <source>the visit of %1 (%2), %3 to %4</source>
        <translation>la visita de %1 (%2), del %3 al %4</translation>
    </message>
    <message>
        <source>Visit card %1 is taken: it is held by %2.</source>
        <translation>La targeta de visita %1 està ocupada: la té %2.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be checked: %2</source>
        <translation>No s&apos;ha pogut comprovar la targeta de visita %1: %2</translation>
    </message>
    <message>
        <source>Visit card %1 is taken: its user is &quot;%2&quot;, enabled until %3.</source>
        <translation>La targeta de visita %1 està ocupada: el seu usuari és «%2», habilitat fins al %3.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be bound to the visit: %2</source>
        <translation>No s&apos;ha pogut vincular la targeta de visita %1 a la visita: %2</translation>
    </message>
    <message>
        <source>The visit was not deleted.</source>
        <translation>La visita no s&apos;ha suprimit.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be reset: not connected to the Biostar2 server</source>
        <translation>No s&apos;ha pogut restablir la targeta de visita %1: no hi ha connexió amb el servidor Biostar2</translation>
    </message>
    <message>
        <source>Visit card %1 could not be reset: %2</source>
        <translation>No s&apos;ha pogut restablir la targeta de visita %1: %2</translation>
    </message>
    <message>
        <source>The visit was not saved.</source>
        <translation>La visita no s&apos;ha desat.</translation>
    </message>
</context>
<context>
    <name>VisitGridRules</name>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>DNI</source>
        <translation>DNI</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Empresa</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripció</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Sortida</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Visit Card</source>
        <translation>Targeta</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estat</translation>
    </message>
</context>
<context>
    <name>VisitorPass</name>
    <message>
        <source>VISITOR</source>
        <translation>VISITANT</translation>
    </message>
    <message>
        <source>Visiting</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>Vàlid</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>Targeta</translation>
    </message>
    <message>
        <source>Visitor pass</source>
        <translation>Passi de visitant</translation>
    </message>
    <message>
        <source>Pass size</source>
        <translation>Mida del passi</translation>
    </message>
    <message>
        <source>Badge 86 × 54 mm</source>
        <translation>Targeta identificativa 86 × 54 mm</translation>
    </message>
    <message>
        <source>A6</source>
        <translation>A6</translation>
    </message>
</context>
</TS>
