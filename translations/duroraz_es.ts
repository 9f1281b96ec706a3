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
        <source>All Files (*.%1)</source>
        <translation>Todos los archivos (*.%1)</translation>
    </message>
    <message>
        <source>Do you want to open Excel file?</source>
        <translation>¿Desea abrir el archivo de Excel?</translation>
    </message>
</context>
<context>
    <name>TFMain</name>
    <message>
        <source>Last day of the period; right-click to leave it empty</source>
        <translation>Último día del periodo; haga clic con el botón derecho para dejarlo vacío</translation>
    </message>
    <message>
        <source>Last day of the period</source>
        <translation>Último día del periodo</translation>
    </message>
    <message>
        <source>Reload the visits</source>
        <translation>Volver a cargar las visitas</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Desde</translation>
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
        <source>Visit Report</source>
        <translation>Informe de visitas</translation>
    </message>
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
        <source>%1visitor name</source>
        <translation>%1nombre del visitante</translation>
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
</context>
</TS>
