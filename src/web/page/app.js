"use strict";
document.getElementById("design").addEventListener("change", async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  const answer = await fetch("api/report?format=text&name=" + encodeURIComponent(file.name), {
    method: "POST",
    headers: { "Content-Type": "application/octet-stream" },
    body: file,
  });
  document.getElementById("report").textContent = await answer.text();
});
