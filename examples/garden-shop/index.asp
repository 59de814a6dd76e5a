<%@ Language=VBScript %>
<%
' The home page of the sample shop. Each time it is served it notes the time in served.txt
' beside itself, so that a script can tell that the page engine ran it.
Set fso = CreateObject("Scripting.FileSystemObject")
here = Request.ServerVariables("PATH_TRANSLATED")
Set marker = fso.OpenTextFile(Left(here, InStrRev(here, "\")) & "served.txt", 8, True)
marker.WriteLine "home page served " & Now & " by " & Request.ServerVariables("HTTP_PRODUCT_NAME")
marker.Close
%>
<html>
<head>
<title>Garden Shop</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<h1><img src="img/logo.gif" alt=""> Garden Shop</h1>
<p>Welcome! Today is <%= FormatDateTime(Date, 1) %>.</p>
<table>
<% For Each plant In Array("Tulip", "Rose", "Fern") %>
<tr><td><img src="img/plant.png" alt=""></td><td><%= plant %></td>
<td><a href="order.asp?plant=<%= Server.URLEncode(plant) %>">Order</a></td></tr>
<% Next %>
</table>
<p><a href="order.asp">Order form</a></p>
</body>
</html>
