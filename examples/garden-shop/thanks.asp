<%@ Language=VBScript %>
<%
plant = Request.Form("plant")
quantity = Request.Form("quantity")
customer = Request.Form("customer")
If Not IsNumeric(quantity) Then quantity = 1
%>
<html>
<head>
<title>Thank you</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<h1>Thank you, <%= Server.HTMLEncode(customer) %>!</h1>
<p>You ordered <%= CInt(quantity) %> &times; <%= Server.HTMLEncode(plant) %>.</p>
<p><a href="index.asp">Back to the shop</a></p>
</body>
</html>
