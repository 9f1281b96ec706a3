<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AppIdentity</name>
    <message>
        <source>&gt;&gt; %1 Configuration &gt;&gt;</source>
        <translation>&gt;&gt; Configuración de %1 &gt;&gt;</translation>
    </message>
</context>
<context>
    <name>DeskLanguage</name>
    <message>
        <source>The desk will show the language chosen from its next start.</source>
        <translation>El idioma elegido se aplicará la próxima vez que abra la aplicación.</translation>
    </message>
</context>
<context>
    <name>NewVersionRules</name>
    <message>
        <source>Version %s is available for &quot;%s&quot;.<byte value="xd"/>
Do you want to upgrade to the new version?</source>
        <translation>La versión %s está disponible para «%s».<byte value="xd"/>
¿Desea actualizar a la nueva versión?</translation>
    </message>
    <message>
        <source>%1 (%2) -&gt; New Version: %3</source>
        <translation>%1 (%2) -&gt; Nueva versión: %3</translation>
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
        <translation>La visita de %1 empieza el %2: no se puede registrar su salida antes de que empiece.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be released: %2
The visit was not checked out.</source>
        <translation>No se ha podido liberar la tarjeta de visita %1: %2
No se ha registrado la salida de la visita.</translation>
    </message>
    <message>
        <source>The visit to check out is incomplete.</source>
        <translation>La visita cuya salida se debe registrar está incompleta.</translation>
    </message>
    <message>
        <source>Check out %1 now?</source>
        <translation>¿Desea registrar ahora la salida de %1?</translation>
    </message>
    <message>
        <source>Check out %1 (%2) now?</source>
        <translation>¿Desea registrar ahora la salida de %1 (%2)?</translation>
    </message>
    <message>
        <source>Visit card %1 will be released.</source>
        <translation>Se liberará la tarjeta de visita %1.</translation>
    </message>
    <message>
        <source>The visit of %1 is no longer on the visit service (another desk deleted it or moved it to other days). Reload the visits.</source>
        <translation>La visita de %1 ya no está en el servicio de visitas (otra recepción la ha eliminado o la ha pasado a otros días). Vuelva a cargar las visitas.</translation>
    </message>
    <message>
        <source>The visit of %1 ended at %2 and holds no card: there is nothing to check out.</source>
        <translation>La visita de %1 terminó el %2 y no tiene ninguna tarjeta: no hay ninguna salida que registrar.</translation>
    </message>
    <message>
        <source>The visit of %1 ended at %2 and its card has come back: there is nothing to check out.</source>
        <translation>La visita de %1 terminó el %2 y su tarjeta ya se ha devuelto: no hay ninguna salida que registrar.</translation>
    </message>
    <message>
        <source>This visit has no visitor and no card: there is nobody to check out.</source>
        <translation>Esta visita no tiene visitante ni tarjeta: no hay nadie cuya salida registrar.</translation>
    </message>
</context>
<context>
    <name>TDM_apiVisitorDesk</name>
    <message>
        <source>Visits</source>
        <translation>Visitas</translation>
    </message>
    <message>
        <source>Choose the company</source>
        <translation>Elegir la empresa</translation>
    </message>
    <message>
        <source>Choose the visitor by name</source>
        <translation>Elegir el visitante por nombre</translation>
    </message>
    <message>
        <source>Choose the visitor by D.N.I.</source>
        <translation>Elegir el visitante por DNI</translation>
    </message>
    <message>
        <source>Choose the person visited</source>
        <translation>Elegir la persona visitada</translation>
    </message>
    <message>
        <source>Unbind the visit card</source>
        <translation>Desvincular la tarjeta de visita</translation>
    </message>
    <message>
        <source>Choose a free visit card</source>
        <translation>Elegir una tarjeta de visita libre</translation>
    </message>
    <message>
        <source>Time In</source>
        <translation>Hora de entrada</translation>
    </message>
    <message>
        <source>Time Out</source>
        <translation>Hora de salida</translation>
    </message>
    <message>
        <source>Add Visit</source>
        <translation>Añadir visita</translation>
    </message>
    <message>
        <source>Delete Visit</source>
        <translation>Eliminar visita</translation>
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
        <translation>Nombre</translation>
    </message>
    <message>
        <source>D.N.I.</source>
        <translation>DNI</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Visit Card</source>
        <translation>Tarjeta de visita</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Fecha de entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Fecha de salida</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Not connected to the Biostar2 server</source>
        <translation>No hay conexión con el servidor Biostar2</translation>
    </message>
    <message>
        <source>The visit being edited has changes that are not saved.
Save them before closing?</source>
        <translation>La visita que se está editando tiene cambios sin guardar.
¿Desea guardarlos antes de cerrar?</translation>
    </message>
    <message>
        <source>The visit of %1 has changes that are not saved.
Save them before closing?</source>
        <translation>La visita de %1 tiene cambios sin guardar.
¿Desea guardarlos antes de cerrar?</translation>
    </message>
    <message>
        <source>Save the visit (Ctrl+Return or Ctrl+S)</source>
        <translation>Guardar la visita (Ctrl+Intro o Ctrl+S)</translation>
    </message>
    <message>
        <source>Put the visit back as it is saved (Escape)</source>
        <translation>Devolver la visita a como está guardada (Esc)</translation>
    </message>
    <message>
        <source>The visit ends before it starts: &quot;Date Out&quot; %1 is before &quot;Date In&quot; %2. Correct &quot;Date Out&quot; or its time, then Update.</source>
        <translation>La visita termina antes de empezar: la «Fecha de salida» (%1) es anterior a la «Fecha de entrada» (%2). Corrija la «Fecha de salida» o su hora y después pulse «Guardar».</translation>
    </message>
    <message>
        <source>&quot;From&quot; %1 is after the period&apos;s last day %2: choose a &quot;From&quot; on or before it, or empty the last day.</source>
        <translation>«Desde» (%1) es posterior al último día del periodo (%2): elija un «Desde» igual o anterior, o deje vacío el último día.</translation>
    </message>
    <message>
        <source>The visit was not saved, and it is still being edited. The server answered:</source>
        <translation>La visita no se ha guardado y todavía se está editando. El servidor ha respondido:</translation>
    </message>
</context>
<context>
    <name>TFAppBottomPanel</name>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Prueba</translation>
    </message>
    <message>
        <source>Change user</source>
        <translation>Cambiar de usuario</translation>
    </message>
    <message>
        <source>Visits</source>
        <translation>Visitas</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>&gt;&gt; Aplicacio &gt;&gt;</source>
        <translation>&gt;&gt; Aplicación &gt;&gt;</translation>
    </message>
    <message>
        <source>Selected Language</source>
        <translation>Idioma seleccionado</translation>
    </message>
    <message>
        <source>Press &quot;right mouse button&quot; to Display the Help List</source>
        <translation>Haga clic con el botón derecho del ratón para ver la lista de ayuda</translation>
    </message>
</context>
<context>
    <name>TFAppConfig</name>
    <message>
        <source>Press Enter to store the client identifier</source>
        <translation>Pulse Intro para guardar el identificador de cliente</translation>
    </message>
    <message>
        <source>Show or hide the password</source>
        <translation>Mostrar u ocultar la contraseña</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION</source>
        <translation>COMUNICACIÓN CON LA API DE BIOSTAR2</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION - UNAVAILABLE</source>
        <translation>COMUNICACIÓN CON LA API DE BIOSTAR2 - NO DISPONIBLE</translation>
    </message>
    <message>
        <source>Client Id.:</source>
        <translation>Id. de cliente:</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>T&amp;A Port</source>
        <translation>Puerto T&amp;A</translation>
    </message>
    <message>
        <source>User Id.:</source>
        <translation>Id. de usuario:</translation>
    </message>
    <message>
        <source>&lt;Admin. &apos;Login Id&apos;&gt;</source>
        <translation>&lt;&apos;Login Id&apos; admin.&gt;</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>&lt;Admin. - &apos;Password&apos;&gt;</source>
        <translation>&lt;Contraseña de admin.&gt;</translation>
    </message>
    <message>
        <source>Try Biostar2 local API Login </source>
        <translation>Iniciar sesión en Biostar2 </translation>
    </message>
    <message>
        <source>&quot;%1&quot; must be executed as Administrator !</source>
        <translation>«%1» debe ejecutarse como administrador.</translation>
    </message>
    <message>
        <source>Update check failed: </source>
        <translation>No se ha podido comprobar si hay actualizaciones: </translation>
    </message>
    <message>
        <source>Logged in to Biostar2, but the password was not stored, so the stored password is unchanged: </source>
        <translation>Se ha iniciado sesión en Biostar2, pero la contraseña no se ha guardado, así que la contraseña guardada no ha cambiado: </translation>
    </message>
    <message>
        <source>The application service is not configured</source>
        <translation>El servicio de aplicación no está configurado</translation>
    </message>
    <message>
        <source>The login failed: %1</source>
        <translation>No se ha podido iniciar sesión: %1</translation>
    </message>
</context>
<context>
    <name>TFCardHistory</name>
    <message>
        <source>Card history</source>
        <translation>Historial de la tarjeta</translation>
    </message>
    <message>
        <source>&amp;Card:</source>
        <translation>&amp;Tarjeta:</translation>
    </message>
    <message>
        <source>user id, as in 905</source>
        <translation>id. de usuario, p. ej. 905</translation>
    </message>
    <message>
        <source>&amp;From:</source>
        <translation>&amp;Desde:</translation>
    </message>
    <message>
        <source>&amp;to</source>
        <translation>&amp;hasta</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <source>Visits that held the card</source>
        <translation>Visitas que han tenido la tarjeta</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Salida</translation>
    </message>
    <message>
        <source>Visitor</source>
        <translation>Visitante</translation>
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
        <translation>Escriba el identificador de usuario de la tarjeta, por ejemplo 905.</translation>
    </message>
    <message>
        <source>The last day comes before the first.</source>
        <translation>El último día es anterior al primero.</translation>
    </message>
    <message>
        <source>The visits could not be fetched: </source>
        <translation>No se han podido obtener las visitas: </translation>
    </message>
    <message numerus="yes">
        <source>Card %1, %2 to %3: %n visit(s).</source>
        <translation>
            <numerusform>Tarjeta %1, del %2 al %3: %n visita.</numerusform>
            <numerusform>Tarjeta %1, del %2 al %3: %n visitas.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TFInputBoxFields</name>
    <message>
        <source>Ok</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>TFLlistatVisites</name>
    <message>
        <source>No source of visits</source>
        <translation>No hay ningún origen de visitas</translation>
    </message>
    <message>
        <source>Visit Report</source>
        <translation>Informe de visitas</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Desde:</translation>
    </message>
    <message>
        <source>to</source>
        <translation>hasta</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Do you want to open Excel file?</source>
        <translation>¿Desea abrir el archivo de Excel?</translation>
    </message>
    <message>
        <source>Fetching the visits of the period…</source>
        <translation>Obteniendo las visitas del periodo…</translation>
    </message>
    <message>
        <source>Writing the visits: %1 of %2</source>
        <translation>Escribiendo las visitas: %1 de %2</translation>
    </message>
    <message>
        <source>Export the period as an Excel workbook (Enter)</source>
        <translation>Exportar el periodo como libro de Excel (Intro)</translation>
    </message>
    <message>
        <source>Export the period as a CSV file</source>
        <translation>Exportar el periodo como archivo CSV</translation>
    </message>
    <message>
        <source>Excel workbooks</source>
        <translation>Libros de Excel</translation>
    </message>
    <message>
        <source>CSV files</source>
        <translation>Archivos CSV</translation>
    </message>
    <message>
        <source>No program on this computer opened the workbook. It is saved as %1.</source>
        <translation>Ningún programa de este ordenador ha abierto el libro. Se ha guardado como %1.</translation>
    </message>
    <message>
        <source>The visit report is saved as %1.</source>
        <translation>El informe de visitas se ha guardado como %1.</translation>
    </message>
    <message>
        <source>&quot;From&quot; %1 is after &quot;to&quot; %2: choose a &quot;From&quot; on or before &quot;to&quot;.</source>
        <translation>«Desde» (%1) es posterior a «hasta» (%2): elija un «Desde» igual o anterior a «hasta».</translation>
    </message>
    <message>
        <source>Card…</source>
        <translation>Tarjeta…</translation>
    </message>
    <message>
        <source>Who had a visit card in the period</source>
        <translation>Quién ha tenido una tarjeta de visita en el periodo</translation>
    </message>
    <message>
        <source>Card history</source>
        <translation>Historial de la tarjeta</translation>
    </message>
</context>
<context>
    <name>TFMain</name>
    <message>
        <source>Empty</source>
        <translation>Sin fecha</translation>
    </message>
    <message>
        <source>VISITOR CONFIGURATION</source>
        <translation>CONFIGURACIÓN DE VISITAS</translation>
    </message>
    <message>
        <source>User Groups</source>
        <translation>Grupos de usuarios</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Visits</source>
        <translation>Visitas</translation>
    </message>
</context>
<context>
    <name>TFMainVisitsPage</name>
    <message>
        <source>From</source>
        <translation>Desde</translation>
    </message>
    <message>
        <source>Last day of the period; right-click to leave it empty</source>
        <translation>Último día del periodo; haga clic con el botón derecho para dejarlo vacío</translation>
    </message>
    <message>
        <source>Last day of the period</source>
        <translation>Último día del periodo</translation>
    </message>
    <message>
        <source>Empty the last day: the period has no end</source>
        <translation>Dejar vacío el último día: el periodo no tiene final</translation>
    </message>
    <message>
        <source>Empty the last day</source>
        <translation>Dejar vacío el último día</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Reload the visits</source>
        <translation>Volver a cargar las visitas</translation>
    </message>
    <message>
        <source>Visit Report</source>
        <translation>Informe de visitas</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Buscar</translation>
    </message>
    <message>
        <source>Shows only the visits that match as you type (Ctrl+F); Escape clears it</source>
        <translation>Muestra solo las visitas que coinciden mientras escribe (Ctrl+F); Esc lo borra</translation>
    </message>
    <message>
        <source>name, D.N.I., company, visit to, card</source>
        <translation>nombre, DNI, empresa, visita a, tarjeta</translation>
    </message>
    <message>
        <source>The selected visit ends now and its card is released</source>
        <translation>La visita seleccionada termina ahora y se libera su tarjeta</translation>
    </message>
    <message>
        <source>Check out</source>
        <translation>Salida</translation>
    </message>
    <message>
        <source>Print the visitor pass of the selected visit</source>
        <translation>Imprimir el pase de visitante de la visita seleccionada</translation>
    </message>
    <message>
        <source>Pass</source>
        <translation>Pase</translation>
    </message>
    <message>
        <source>Who is on site now, and the cards not returned (F9)</source>
        <translation>Quién está ahora en las instalaciones, y las tarjetas no devueltas (F9)</translation>
    </message>
    <message>
        <source>On site</source>
        <translation>Presentes</translation>
    </message>
</context>
<context>
    <name>TFNewVersion</name>
    <message>
        <source>New version</source>
        <translation>Nueva versión</translation>
    </message>
    <message>
        <source>Stopping the service</source>
        <translation>Deteniendo el servicio</translation>
    </message>
    <message>
        <source>New Version</source>
        <translation>Nueva versión</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>TFOnSite</name>
    <message>
        <source>On site now</source>
        <translation>Presentes ahora</translation>
    </message>
    <message>
        <source>Visitors on site</source>
        <translation>Visitantes presentes</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Fetch the list again (F5)</source>
        <translation>Volver a obtener la lista (F5)</translation>
    </message>
    <message>
        <source>Check out</source>
        <translation>Registrar salida</translation>
    </message>
    <message>
        <source>The visit ends now and its card is released (Ctrl+O)</source>
        <translation>La visita termina ahora y se libera su tarjeta (Ctrl+O)</translation>
    </message>
    <message>
        <source>Print list…</source>
        <translation>Imprimir la lista…</translation>
    </message>
    <message>
        <source>Print the evacuation list (Ctrl+P)</source>
        <translation>Imprimir la lista de evacuación (Ctrl+P)</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Guardar como PDF…</translation>
    </message>
    <message>
        <source>Save the evacuation list as a PDF file</source>
        <translation>Guardar la lista de evacuación como archivo PDF</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Close this window (Esc)</source>
        <translation>Cerrar esta ventana (Esc)</translation>
    </message>
    <message>
        <source>Overdue cards are not shown: </source>
        <translation>No se muestran las tarjetas fuera de plazo: </translation>
    </message>
    <message>
        <source>The list could not be fetched: </source>
        <translation>No se ha podido obtener la lista: </translation>
    </message>
    <message numerus="yes">
        <source>%n visitor(s) on site</source>
        <translation>
            <numerusform>%n visitante presente</numerusform>
            <numerusform>%n visitantes presentes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n card(s) overdue</source>
        <translation>
            <numerusform>, %n tarjeta fuera de plazo</numerusform>
            <numerusform>, %n tarjetas fuera de plazo</numerusform>
        </translation>
    </message>
    <message>
        <source> at %1.</source>
        <translation> a las %1.</translation>
    </message>
    <message>
        <source>Printed %1</source>
        <translation>Impreso el %1</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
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
        <translation>Tarjeta</translation>
    </message>
    <message>
        <source>Since</source>
        <translation>Desde</translation>
    </message>
    <message>
        <source>Print the evacuation list</source>
        <translation>Imprimir la lista de evacuación</translation>
    </message>
    <message>
        <source>Save the evacuation list</source>
        <translation>Guardar la lista de evacuación</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>Documentos PDF (*.pdf)</translation>
    </message>
    <message>
        <source>The evacuation list was saved to %1</source>
        <translation>La lista de evacuación se ha guardado en %1</translation>
    </message>
    <message>
        <source>overdue %1</source>
        <translation>fuera de plazo hace %1</translation>
    </message>
</context>
<context>
    <name>TFPickerDialog</name>
    <message>
        <source>Search text</source>
        <translation>Texto de búsqueda</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Lista</translation>
    </message>
    <message>
        <source>Select Biostar2 User</source>
        <translation>Seleccionar usuario de Biostar2</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Choose the current row (Enter in the list, or a double-click)</source>
        <translation>Elegir la fila actual (Intro en la lista, o doble clic)</translation>
    </message>
    <message>
        <source>Close without choosing (Escape)</source>
        <translation>Cerrar sin elegir (Esc)</translation>
    </message>
</context>
<context>
    <name>TFUserSelect</name>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grupo</translation>
    </message>
    <message>
        <source>No connection to the access-control server</source>
        <translation>No hay conexión con el servidor de control de accesos</translation>
    </message>
    <message>
        <source>No application service</source>
        <translation>No hay servicio de aplicación</translation>
    </message>
    <message>
        <source>No connection to the access-control server or the visit service</source>
        <translation>No hay conexión con el servidor de control de accesos o con el servicio de visitas</translation>
    </message>
</context>
<context>
    <name>TFVisitantSelect</name>
    <message>
        <source>Add Company</source>
        <translation>Añadir empresa</translation>
    </message>
    <message>
        <source>Add Duroraz</source>
        <translation>Añadir Duroraz</translation>
    </message>
    <message>
        <source>Delete Company</source>
        <translation>Eliminar empresa</translation>
    </message>
    <message>
        <source>Delete Duroraz</source>
        <translation>Eliminar Duroraz</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>D.N.I.</source>
        <translation>DNI</translation>
    </message>
    <message>
        <source>New Company</source>
        <translation>Nueva empresa</translation>
    </message>
    <message>
        <source>The company was not added: its &quot;Name&quot; is empty.</source>
        <translation>No se ha añadido la empresa: el «Nombre» está vacío.</translation>
    </message>
    <message>
        <source>The company was not added.</source>
        <translation>No se ha añadido la empresa.</translation>
    </message>
    <message>
        <source>A visitor belongs to a company: choose the visit&apos;s &quot;Company&quot; first, then add its visitor.</source>
        <translation>Un visitante pertenece a una empresa: elija primero la «Empresa» de la visita y después añada su visitante.</translation>
    </message>
    <message>
        <source>New visitor name</source>
        <translation>Nombre del nuevo visitante</translation>
    </message>
    <message>
        <source>%1: new visitor name</source>
        <translation>%1: nombre del nuevo visitante</translation>
    </message>
    <message>
        <source>The visitor was not added: their &quot;Name&quot; is empty.</source>
        <translation>No se ha añadido el visitante: el «Nombre» está vacío.</translation>
    </message>
    <message>
        <source>The visitor was not added.</source>
        <translation>No se ha añadido el visitante.</translation>
    </message>
    <message>
        <source>The visit service answered:</source>
        <translation>El servicio de visitas ha respondido:</translation>
    </message>
    <message>
        <source>Delete the company &quot;%1&quot; from the catalogue?</source>
        <translation>¿Desea eliminar la empresa «%1» del catálogo?</translation>
    </message>
    <message>
        <source>Delete the visitor &quot;%1&quot; of &quot;%2&quot; from the catalogue?</source>
        <translation>¿Desea eliminar el visitante «%1» de «%2» del catálogo?</translation>
    </message>
    <message>
        <source>Nothing was deleted.</source>
        <translation>No se ha eliminado nada.</translation>
    </message>
</context>
<context>
    <name>TOnSiteModel</name>
    <message>
        <source>Overdue %1</source>
        <translation>Fuera de plazo hace %1</translation>
    </message>
    <message>
        <source>On site</source>
        <translation>Presente</translation>
    </message>
    <message>
        <source>Visitor</source>
        <translation>Visitante</translation>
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
        <translation>Tarjeta</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Salida</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Estado</translation>
    </message>
</context>
<context>
    <name>TServicePanel</name>
    <message>
        <source>Upgrade application</source>
        <translation>Actualizar la aplicación</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Servicio</translation>
    </message>
    <message>
        <source>Service state</source>
        <translation>Estado del servicio</translation>
    </message>
    <message>
        <source>Service action under way</source>
        <translation>Acción del servicio en curso</translation>
    </message>
    <message>
        <source> service</source>
        <translation> servicio</translation>
    </message>
</context>
<context>
    <name>TUserGroupsLBI</name>
    <message>
        <source>No connection to the access-control server</source>
        <translation>No hay conexión con el servidor de control de accesos</translation>
    </message>
    <message>
        <source>No application service</source>
        <translation>No hay servicio de aplicación</translation>
    </message>
    <message>
        <source>an unknown number of users</source>
        <translation>un número desconocido de usuarios</translation>
    </message>
    <message>
        <source>1 user</source>
        <translation>1 usuario</translation>
    </message>
    <message>
        <source>%1 users</source>
        <translation>%1 usuarios</translation>
    </message>
    <message>
        <source>Make &quot;%1&quot; the visit-card group?
It holds %2. As visit cards, their names and validity will be rewritten.</source>
        <translation>¿Quiere que «%1» sea el grupo de tarjetas de visita?
Contiene %2. Como tarjetas de visita, se reescribirán sus nombres y su validez.</translation>
    </message>
</context>
<context>
    <name>TVisitDeskExtras</name>
    <message>
        <source>Save the visitor pass</source>
        <translation>Guardar el pase de visitante</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>Documentos PDF (*.pdf)</translation>
    </message>
    <message>
        <source>The pass was saved to %1</source>
        <translation>El pase se ha guardado en %1</translation>
    </message>
    <message>
        <source>A visit is being edited: save it with Update or put it back with Undo, then check out.</source>
        <translation>Se está editando una visita: guárdela con «Guardar» o deshaga los cambios con «Deshacer» y después registre la salida.</translation>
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
        <translation>Terminada o no activa</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
</context>
<context>
    <name>VisitCardList</name>
    <message>
        <source>The visit-card group holds %1 users that are not visit cards:</source>
        <translation>El grupo de tarjetas de visita contiene %1 usuarios que no son tarjetas de visita:</translation>
    </message>
    <message>
        <source>Make these %1 users visit cards? Their names and access will be replaced.</source>
        <translation>¿Quiere convertir estos %1 usuarios en tarjetas de visita? Se sustituirán sus nombres y su acceso.</translation>
    </message>
    <message>
        <source>The visit-card group holds 1 user that is not a visit card:</source>
        <translation>El grupo de tarjetas de visita contiene 1 usuario que no es una tarjeta de visita:</translation>
    </message>
    <message>
        <source>… and %1 more</source>
        <translation>… y %1 más</translation>
    </message>
    <message>
        <source>Make this user a visit card? Its name and access will be replaced.</source>
        <translation>¿Quiere convertir este usuario en una tarjeta de visita? Se sustituirán su nombre y su acceso.</translation>
    </message>
</context>
<context>
    <name>VisitEditor</name>
    <message>
        <source>Visit card %1 was bound in the same moment to %2, by another desk.
This visit was saved without a card: choose another card for it.</source>
        <translation>Otra recepción ha vinculado la tarjeta de visita %1 a %2 en el mismo momento.
Esta visita se ha guardado sin tarjeta: elija otra.</translation>
    </message>
    <message>
        <source>The visit was saved, but visit card %1 could not be reset: %2
The card picker resets it the next time it lists the cards.</source>
        <translation>La visita se ha guardado, pero no se ha podido restablecer la tarjeta de visita %1: %2
El selector de tarjetas la restablecerá la próxima vez que las liste.</translation>
    </message>
    <message>
        <source>Are you sure to delete visit from<byte value="xd"/>
	%1 (%2)<byte value="xd"/>
	on %3 to %4</source>
        <translation>¿Seguro que desea eliminar la visita de<byte value="xd"/>
	%1 (%2)<byte value="xd"/>
	del %3 al %4?</translation>
    </message>
    <message>
        <source>Visitors from %1</source>
        <translation>Visitantes de %1</translation>
    </message>
    <message>
        <source>the visit of %1 (%2), %3 to %4</source>
        <translation>la visita de %1 (%2), del %3 al %4</translation>
    </message>
    <message>
        <source>Visit card %1 is taken: it is held by %2.</source>
        <translation>La tarjeta de visita %1 está ocupada: la tiene %2.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be checked: %2</source>
        <translation>No se ha podido comprobar la tarjeta de visita %1: %2</translation>
    </message>
    <message>
        <source>Visit card %1 is taken: its user is &quot;%2&quot;, enabled until %3.</source>
        <translation>La tarjeta de visita %1 está ocupada: su usuario es «%2», habilitado hasta el %3.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be bound to the visit: %2</source>
        <translation>No se ha podido vincular la tarjeta de visita %1 a la visita: %2</translation>
    </message>
    <message>
        <source>The visit was not deleted.</source>
        <translation>La visita no se ha eliminado.</translation>
    </message>
    <message>
        <source>Visit card %1 could not be reset: not connected to the Biostar2 server</source>
        <translation>No se ha podido restablecer la tarjeta de visita %1: no hay conexión con el servidor Biostar2</translation>
    </message>
    <message>
        <source>Visit card %1 could not be reset: %2</source>
        <translation>No se ha podido restablecer la tarjeta de visita %1: %2</translation>
    </message>
    <message>
        <source>The visit was not saved.</source>
        <translation>La visita no se ha guardado.</translation>
    </message>
</context>
<context>
    <name>VisitGridRules</name>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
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
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Date In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Date Out</source>
        <translation>Salida</translation>
    </message>
    <message>
        <source>Visit to</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Visit Card</source>
        <translation>Tarjeta</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
</context>
<context>
    <name>VisitorPass</name>
    <message>
        <source>VISITOR</source>
        <translation>VISITANTE</translation>
    </message>
    <message>
        <source>Visiting</source>
        <translation>Visita a</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>Válido</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>Tarjeta</translation>
    </message>
    <message>
        <source>Visitor pass</source>
        <translation>Pase de visitante</translation>
    </message>
    <message>
        <source>Pass size</source>
        <translation>Tamaño del pase</translation>
    </message>
    <message>
        <source>Badge 86 × 54 mm</source>
        <translation>Tarjeta identificativa 86 × 54 mm</translation>
    </message>
    <message>
        <source>A6</source>
        <translation>A6</translation>
    </message>
</context>
</TS>
