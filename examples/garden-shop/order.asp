<%@ Language=VBScript %>
<html>
<head>
<title>Order form</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<h1>Order form</h1>
<form method="post" action="thanks.asp">
<p>Plant: <input name="plant" value="<%= Server.HTMLEncode(Request.QueryString("plant")) %>"></p>
<p>Quantity: <input name="quantity" value="1" size="3"></p>
<p>Your name: <input name="customer"></p>
<p><input type="submit" value="Send order"></p>
</form>
<p><a href="index.asp">Back to the shop</a></p>
</body>
</html>
