(function () {
  var text = "</SCRIPT>";
}());
